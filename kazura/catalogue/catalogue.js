'use strict';
// What a Japanese reader takes for the same text: full-width and half-width
// forms alike (NFKC: ｻｸﾗ and ｶﾞ as サクラ and ガ), katakana as hiragana, any
// case (the final sigma as any other sigma). kazura find folds by a table
// made from this very function, character by character; it stands outside
// the page's code so that the tests can run the two side by side.
const fold = (string) =>
    string
        .normalize('NFKC')
        .toLowerCase()
        .replace(/\u03c2/g, '\u03c3')
        .replace(/[\u30a1-\u30f6\u30fd\u30fe]/g, (kana) =>
            String.fromCharCode(kana.charCodeAt(0) - 0x60));
// The catalogue's rows come from the JSON elements beside this script, a few
// thousand rows each: the first stands before it, the others are read as the
// parser reaches them. Every text of a song goes into the page as text
// (textContent), never as markup.
(() => {
    const dataElements = document.getElementsByClassName('song-rows');
    const rows = [];
    const roots = [];
    const folders = [];
    // Whether the last element is in, and so every row.
    let complete = false;
    const firstData = JSON.parse(dataElements[0].textContent);
    dataElements[0].remove();
    const at = Object.create(null);
    firstData.fields.forEach((name, index) => {
        at[name] = index;
    });
    const value = (row, name) => row[at[name]];
    const text = (row, name) => {
        const found = row[at[name]];
        return typeof found === 'string' ? found : '';
    };
    const list = (row, name) => {
        const found = value(row, name);
        return Array.isArray(found) ? found.filter((item) => typeof item === 'string') : [];
    };
    const unread = (row) => typeof value(row, 'error') === 'string';
    const hasMemo = (row) => list(row, 'memo').some((line) => /[^ \u3000]/.test(line));
    const leftOut = (row) => value(row, 'left_out') === true;
    const unseen = (row) => typeof value(row, 'unseen') === 'string';

    // The search of every text goes through this one function, the fold
    // above.
    const foldForSearch = fold;

    // What a row is: a song, or one of the other files a folder holds. A
    // song read out of an archive names the archive it came from.
    const insideArchive = (row) => text(row, 'archive') !== '';
    const categoryOf = (row) => {
        if (unread(row)) {
            return text(row, 'error') === 'not a song of a known kind' ? 'no-song' : 'unread';
        }
        if (typeof value(row, 'kind') !== 'number') {
            return 'archive';
        }
        return insideArchive(row) ? 'inside' : 'song';
    };
    const otherWords = {
        'no-song': ['file that is no song', 'files that are no songs'],
        unread: ['file not read', 'files not read'],
        archive: ['archive', 'archives'],
    };
    // The kind filter's value of a row, and what the filter calls it.
    const kindKey = (row) => {
        const category = categoryOf(row);
        if (category === 'song' || category === 'inside') {
            return String(value(row, 'kind'));
        }
        return category === 'archive' ? `archive:${text(row, 'kind_name')}` : category;
    };
    const kindLabels = {'no-song': 'no song', unread: 'not read'};
    const kindLabel = (row) => {
        const key = kindKey(row);
        return kindLabels[key] || text(row, 'kind_name');
    };
    const kindRank = (key) => {
        const number = Number(key);
        if (number > 0) {
            return number;
        }
        return {'no-song': 97, unread: 98}[key] || 95;
    };

    // Folders: a root as given on the command line and the place below it.
    const folderOf = (row) => folders[value(row, 'folder')] || [0, ''];
    const joinPath = (...parts) =>
        parts.filter((part) => part !== '').reduce((path, part) =>
            (path.endsWith('/') ? path + part : `${path}/${part}`));
    const rootShown = (folder) => roots[folder[0]][0];
    const folderLabel = (folder) =>
        (roots.length === 1 ? folder[1] || rootShown(folder) : joinPath(rootShown(folder), folder[1]));
    const shownPath = (row) =>
        text(row, 'path') || joinPath(rootShown(folderOf(row)), folderOf(row)[1], text(row, 'name'));
    const fullPath = (row) => {
        const folder = folderOf(row);
        return joinPath(roots[folder[0]][1], folder[1], text(row, 'name'));
    };

    // Readable sizes and dates; the exact ones stand in the hover text and
    // the details.
    // Counts and sizes are whole numbers, grouped by threes as in English;
    // the first screen does not wait for the locale data of Intl.
    const grouped = {
        format: (number) => String(number).replace(/\B(?=(\d{3})+(?!\d))/g, ','),
    };
    const exactSize = (row) =>
        (typeof value(row, 'size') === 'number' ? `${grouped.format(value(row, 'size'))} bytes` : '');
    const readableSize = (row) => {
        const size = value(row, 'size');
        if (typeof size !== 'number') {
            return '';
        }
        if (size < 1000) {
            return `${size} B`;
        }
        const units = ['KB', 'MB', 'GB', 'TB'];
        let scaled = size / 1024;
        let unit = 0;
        for (; scaled >= 1000 && unit < units.length - 1; unit += 1) {
            scaled /= 1024;
        }
        return `${scaled < 10 ? scaled.toFixed(1) : Math.round(scaled)} ${units[unit]}`;
    };
    const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov',
        'Dec'];
    const readableDate = (row) => {
        const date = text(row, 'date');
        const parts = /^(\d{4})\/(\d{2})\/(\d{2})$/.exec(date);
        if (parts === null || Number(parts[2]) < 1 || Number(parts[2]) > 12) {
            return date;
        }
        return `${Number(parts[3])} ${months[Number(parts[2]) - 1]} ${parts[1]}`;
    };
    const midiTexts = (row) =>
        ['meta_text_01', 'meta_text_03', 'meta_text_06']
            .map((name) => text(row, name))
            .filter((part) => part !== '')
            .join(' / ');
    // The in-data title where it says something the title does not.
    const otherTitle = (row) => {
        const inData = text(row, 'data_title');
        return inData.trim() !== '' && inData.trim() !== text(row, 'title').trim() ? inData : '';
    };
    const shortKind = (row) => {
        if (categoryOf(row) !== 'song' && categoryOf(row) !== 'inside') {
            return kindLabel(row);
        }
        const name = text(row, 'name');
        const extension = name.slice(name.lastIndexOf('.') + 1).toUpperCase();
        const parts = text(row, 'kind_name').split('/');
        return parts.includes(extension) ? extension : parts[0];
    };

    // The table's columns; those marked optional are shown only while a
    // shown row has something in them.
    const columns = [
        {name: 'name', label: 'File', key: (row) => text(row, 'name')},
        {name: 'kind', label: 'Kind', key: (row) => kindRank(kindKey(row))},
        {
            name: 'title',
            label: 'Title',
            key: (row) => text(row, unread(row) ? 'error' : 'title'),
        },
        {
            name: 'midi',
            label: 'MIDI texts',
            optional: true,
            key: midiTexts,
            has: (row) => text(row, 'meta_text_01') !== '' || text(row, 'meta_text_03') !== '' ||
                text(row, 'meta_text_06') !== '',
        },
        {name: 'date', label: 'Date', optional: true, key: (row) => text(row, 'date'), has: (row) => text(row, 'date') !== ''},
        {
            name: 'size',
            label: 'Size',
            optional: true,
            key: (row) => (typeof value(row, 'size') === 'number' ? value(row, 'size') : ''),
            has: (row) => typeof value(row, 'size') === 'number',
        },
        {name: 'memo', label: 'Memo', optional: true, key: (row) => (hasMemo(row) ? 'memo' : ''), has: hasMemo},
        {name: 'notes', label: 'Notes', optional: true, key: (row) => text(row, 'note_source'), has: (row) => text(row, 'note_source') !== ''},
        {
            name: 'companions',
            label: 'Companions',
            optional: true,
            key: (row) => list(row, 'companions').join(' '),
            has: (row) => list(row, 'companions').length > 0,
        },
    ];

    // The columns shown: a row across the table (a folder's heading, a
    // song's details, a spacer) spans those alone, or the hidden ones would
    // stand in the table as empty columns.
    let shownColumns = columns.length;
    const table = document.getElementById('songs');
    const body = document.getElementById('rows');
    const count = document.getElementById('count');
    const controls = document.getElementById('controls');
    const search = document.getElementById('search');
    const kindChoice = document.getElementById('kind');
    const dosChoice = document.getElementById('dos');
    const memoChoice = document.getElementById('has-memo');
    const notesChoice = document.getElementById('has-notes');
    const folderPanel = document.getElementById('folder-panel');
    const folderList = document.getElementById('folder-list');
    const layout = document.getElementById('layout');

    // Each row's search text, made in slices after the first screen.
    const haystacks = [];
    const rawHaystack = (row) =>
        [
            text(row, 'title'),
            text(row, 'data_title'),
            text(row, 'meta_text_01'),
            text(row, 'meta_text_03'),
            text(row, 'meta_text_06'),
            text(row, 'note_title'),
            // A word may run on from one memo line into the next.
            list(row, 'memo').map((line) => line.replace(/ +$/, '')).join(''),
            text(row, 'name'),
            text(row, 'dos_name'),
            folderLabel(folderOf(row)),
            text(row, 'error'),
        ].join('\n');
    let prepared = 0;

    // The search: "a quoted phrase" as it stands, other words each anywhere.
    const searchTerms = (query) => {
        const terms = [];
        const pattern = /"([^"]*)"?|(\S+)/g;
        let found;
        while ((found = pattern.exec(query)) !== null) {
            const term = foldForSearch(found[1] === undefined ? found[2] : found[1])
                .replace(/\s+/g, ' ')
                .trim();
            if (term !== '') {
                terms.push(term);
            }
        }
        return terms;
    };

    // The kinds, folders and marks there are, as filters.
    const addOption = (select, optionValue, label) => {
        const option = document.createElement('option');
        option.value = optionValue;
        option.textContent = label;
        select.append(option);
    };
    // What the filters, the counts and the columns ask of each row, worked
    // out once: its category, its kind, its folder, and a bit for each mark
    // and for each optional column it fills. A keystroke then reads numbers.
    const categoryNames = ['song', 'inside', 'archive', 'no-song', 'unread'];
    // Grown as the rows come: each at least as long as the rows.
    let rowCategory = new Uint8Array(0);
    let rowKind = new Uint16Array(0);
    let rowFolder = new Uint32Array(0);
    let rowBits = new Uint16Array(0);
    const grown = (array, size) => {
        if (array.length >= size) {
            return array;
        }
        const bigger = new array.constructor(Math.max(size, 2 * array.length));
        bigger.set(array);
        return bigger;
    };
    const bits = {memo: 1, notes: 2, left: 4, unseen: 8, archive: 16};
    let columnBits = 0;
    columns.forEach((column, index) => {
        if (column.optional) {
            column.bit = 1 << (5 + index);
            columnBits |= column.bit;
        }
    });
    const optionalColumns = columns.filter((column) => column.optional);
    // A folder number the folder table lacks stands for the fallback folder,
    // numbered past the table once every folder is in.
    const unknownFolder = 0xffffffff;
    let noFolder = unknownFolder;
    const kinds = new Map();
    const kindNumbers = new Map();
    const categories = Object.create(null);
    const marked = {left: 0, unseen: 0};
    const describeRows = (from, to) => {
        rowCategory = grown(rowCategory, to);
        rowKind = grown(rowKind, to);
        rowFolder = grown(rowFolder, to);
        rowBits = grown(rowBits, to);
        for (let index = from; index < to; index += 1) {
            describeRow(rows[index], index);
        }
    };
    const describeRow = (row, index) => {
        const key = kindKey(row);
        if (!kinds.has(key)) {
            kinds.set(key, kindLabel(row));
            kindNumbers.set(key, kindNumbers.size);
        }
        rowKind[index] = kindNumbers.get(key);
        const category = categoryOf(row);
        rowCategory[index] = categoryNames.indexOf(category);
        categories[category] = (categories[category] || 0) + 1;
        const folder = value(row, 'folder');
        rowFolder[index] = Number.isInteger(folder) && folder >= 0 && folder < folders.length
            ? folder : unknownFolder;
        let rowHas = (hasMemo(row) ? bits.memo : 0) | (text(row, 'note_source') !== '' ? bits.notes : 0) |
            (leftOut(row) ? bits.left : 0) | (unseen(row) ? bits.unseen : 0) |
            (insideArchive(row) ? bits.archive : 0);
        optionalColumns.forEach((column) => {
            rowHas |= column.has(row) ? column.bit : 0;
        });
        rowBits[index] = rowHas;
        marked.left += leftOut(row) ? 1 : 0;
        marked.unseen += unseen(row) ? 1 : 0;
    };
    // The rows of one element, with the folders and roots they are the first
    // to name.
    const takeData = (data) => {
        roots.push(...data.roots);
        folders.push(...data.folders);
        const from = rows.length;
        data.rows.forEach((row) => rows.push(row));
        describeRows(from, rows.length);
        complete = data.last === true;
    };
    takeData(firstData);
    // The kinds and marks there are, as filters, once every row is in.
    const addKindOptions = () => {
        Array.from(kinds.keys())
            .sort((a, b) => kindRank(a) - kindRank(b))
            .forEach((key) => addOption(kindChoice, key, kinds.get(key)));
        // Whatever their kinds, the songs read out of archives, and the archives.
        if (rowBits.subarray(0, rows.length).some((rowHas) => (rowHas & bits.archive) !== 0)) {
            addOption(kindChoice, 'archive', 'inside an archive');
        }
        if (marked.left > 0) {
            addOption(dosChoice, 'left-out', 'past the 800th');
        }
        if (marked.unseen > 0) {
            addOption(dosChoice, 'unseen', 'names DOS never sees');
        }
        dosChoice.closest('label').hidden = marked.left + marked.unseen === 0;
    };
    dosChoice.closest('label').hidden = true;

    // The folders as a tree: every folder a songs' folder lies in, under its
    // root, each with the songs in it and below it.
    // Made at the first sort: the first screen does not wait for it.
    let collator = null;
    const byCodePoint = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
    const nodeKey = (root, place) => `${root}\u0000${place}`;
    // The folders in the tree's order, for the rows' first order, once
    // every folder is in.
    let folderRank = null;
    let chosenFolder = null;
    const folderButtons = [];
    const buildFolders = () => {
        noFolder = folders.length;
        const folderSongs = new Uint32Array(folders.length + 1);
        for (let index = 0; index < rows.length; index += 1) {
            if (rowFolder[index] === unknownFolder) {
                rowFolder[index] = noFolder;
            }
            folderSongs[rowFolder[index]] += 1;
        }
        const tree = new Map();
        folders.forEach((folder, index) => {
            const parts = folder[1] === '' ? [] : folder[1].split('/');
            for (let depth = 0; depth <= parts.length; depth += 1) {
                const place = parts.slice(0, depth).join('/');
                const key = nodeKey(folder[0], place);
                if (!tree.has(key)) {
                    tree.set(key, {root: folder[0], place, depth, songs: 0, own: -1});
                }
                tree.get(key).songs += folderSongs[index];
            }
            tree.get(nodeKey(folder[0], folder[1])).own = index;
        });
        const nodes = Array.from(tree.values()).sort((a, b) =>
            a.root - b.root || byCodePoint(a.place, b.place));
        folderRank = new Uint32Array(folders.length + 1);
        nodes.filter((node) => node.own >= 0).forEach((node, rank) => {
            folderRank[node.own] = rank;
        });
        // One root is all the folders; several stand under one entry for all.
        if (roots.length > 1) {
            folderList.append(addFolderButton('All folders', null, 0, rows.length));
        }
        folderNodes = nodes;
    };
    // The folders' buttons a few hundred a call: true while some are left.
    let folderNodes = [];
    let folderButtonsMade = 0;
    const addFolderButtons = (most) => {
        const end = Math.min(folderNodes.length, folderButtonsMade + most);
        const buttons = document.createDocumentFragment();
        for (; folderButtonsMade < end; folderButtonsMade += 1) {
            const node = folderNodes[folderButtonsMade];
            const label = node.place === '' ? roots[node.root][0]
                : node.place.slice(node.place.lastIndexOf('/') + 1);
            const all = roots.length === 1 && node.place === '';
            buttons.append(addFolderButton(label, all ? null : node,
                node.depth + (roots.length > 1 ? 1 : 0), node.songs));
        }
        folderList.append(buttons);
        return folderButtonsMade < folderNodes.length;
    };
    const inChosen = (folder) =>
        folder[0] === chosenFolder.root &&
        (chosenFolder.place === '' || folder[1] === chosenFolder.place ||
         folder[1].startsWith(`${chosenFolder.place}/`));
    // For each folder number, whether it is in the chosen folder; null for all.
    const chosenFolders = () => {
        if (chosenFolder === null) {
            return null;
        }
        const chosen = new Uint8Array(folders.length + 1);
        folders.forEach((folder, index) => {
            chosen[index] = inChosen(folder) ? 1 : 0;
        });
        chosen[noFolder] = inChosen([0, '']) ? 1 : 0;
        return chosen;
    };
    function addFolderButton(label, node, depth, songs) {
        const item = document.createElement('li');
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'folder';
        button.style.setProperty('--depth', String(depth));
        const name = document.createElement('span');
        name.className = 'folder-name';
        name.textContent = label;
        const number = document.createElement('span');
        number.className = 'folder-count';
        number.textContent = String(songs);
        button.append(name, number);
        button.title = `${label}: ${songs} ${songs === 1 ? 'file' : 'files'}`;
        button.setAttribute('aria-pressed', node === null ? 'true' : 'false');
        button.addEventListener('click', () => {
            chosenFolder = node;
            folderButtons.forEach((other) =>
                other.setAttribute('aria-pressed', other === button ? 'true' : 'false'));
            applyFilters();
        });
        folderButtons.push(button);
        item.append(button);
        return item;
    }
    // On a phone the folders fold away above the songs.
    folderPanel.open = window.matchMedia('(min-width: 50rem)').matches;

    // The order of all rows (indices into rows), then the rows that match.
    // Until every folder is in, the rows' own order: by folder, as written.
    const folderOrder = () => {
        const ordered = rows.map((row, index) => index);
        if (folderRank === null) {
            return ordered;
        }
        const rank = (index) => folderRank[rowFolder[index]];
        let sorted = true;
        for (let i = 1; i < ordered.length && sorted; i += 1) {
            sorted = rank(i - 1) <= rank(i);
        }
        return sorted ? ordered : ordered.sort((a, b) => rank(a) - rank(b) || a - b);
    };
    let order = folderOrder();
    let shown = order;
    let sortColumn = -1;
    let descending = false;
    let terms = [];
    const opened = new Set();

    const memoBorders = {
        28: '+------ ﾚｺﾝﾎﾟｰｻﾞ Memo -------+',
        30: '+------- ﾚｺﾝﾎﾟｰｻﾞ Memo --------+',
    };
    // Columns a character takes on the PC-98's screen: one for ASCII, the
    // half-width katakana and the placeholder of a byte with no character
    // (one a byte), two for every double-byte character.
    const columnsOf = (character) => {
        const code = character.codePointAt(0);
        return code <= 0x7f || (code >= 0xff61 && code <= 0xff9f) || code === 0xfffd ? 1 : 2;
    };
    const memoLine = (string, width) => {
        const line = document.createElement('span');
        line.className = 'memo-line';
        let used = 0;
        for (const character of string) {
            const cell = document.createElement('span');
            if (columnsOf(character) === 2) {
                cell.className = 'wide';
            }
            cell.textContent = character;
            line.append(cell);
            used += columnsOf(character);
        }
        for (; used < width; used += 1) {
            const cell = document.createElement('span');
            cell.textContent = ' ';
            line.append(cell);
        }
        return line;
    };
    const memoBox = (row) => {
        const width = Number(value(row, 'memo_width')) === 30 ? 30 : 28;
        const lines = list(row, 'memo');
        const box = document.createElement('div');
        box.className = 'memo-box';
        box.lang = 'ja';
        box.setAttribute('aria-hidden', 'true');
        box.append(memoLine(memoBorders[width], width + 2));
        lines.forEach((line) => {
            const drawnLine = memoLine(`|${line}`, width + 1);
            const border = document.createElement('span');
            border.textContent = '|';
            drawnLine.append(border);
            box.append(drawnLine);
        });
        box.append(memoLine(`+${'-'.repeat(width)}+`, width + 2));
        const plain = document.createElement('p');
        plain.className = 'visually-hidden';
        plain.lang = 'ja';
        plain.textContent = `Memo: ${lines.join(' ')}`;
        const frame = document.createElement('div');
        frame.append(box, plain);
        return frame;
    };

    const details = (row) => {
        const entries = document.createElement('dl');
        const add = (label, content) => {
            if (content === '') {
                return;
            }
            const term = document.createElement('dt');
            term.textContent = label;
            const description = document.createElement('dd');
            description.textContent = content;
            entries.append(term, description);
        };
        add('Not read', text(row, 'error'));
        add('Path', shownPath(row));
        add('Full path', fullPath(row) === shownPath(row) ? '' : fullPath(row));
        add('Inside the archive', text(row, 'archive'));
        add('DOS name', unread(row) ? '' : text(row, 'dos_name') || text(row, 'name'));
        add('Not in the index', leftOut(row) ? 'past the 800th song of its folder' : '');
        add('DOS never sees it', text(row, 'unseen'));
        add('Kind', [text(row, 'kind_name'), text(row, 'kind_remark')].filter((part) => part).join(' ☆ '));
        add(`Title (${text(row, 'title_source')})`, text(row, 'title_source') ? text(row, 'title') : '');
        add('In-data title', text(row, 'data_title'));
        add('MIDI text 01', text(row, 'meta_text_01'));
        add('MIDI text 03', text(row, 'meta_text_03'));
        add('MIDI text 06', text(row, 'meta_text_06'));
        add(`Note title (${text(row, 'note_source')})`, text(row, 'note_source') ? text(row, 'note_title') : '');
        add('Date', text(row, 'date'));
        add('Size', exactSize(row));
        add('Companions', list(row, 'companions').join(' '));
        return entries;
    };

    const detailRow = (index, position) => {
        const row = rows[index];
        const tr = document.createElement('tr');
        tr.className = 'detail';
        tr.id = `detail-${index}`;
        tr.dataset.position = String(position);
        const cell = document.createElement('td');
        cell.colSpan = shownColumns;
        cell.append(details(row));
        if (Array.isArray(value(row, 'memo'))) {
            cell.append(memoBox(row));
        }
        tr.append(cell);
        return tr;
    };

    // `string` with each stretch that matches a search term in a mark. The
    // terms match the folded text, whose length may differ from the text's;
    // the marks go round the characters that fold into the match.
    const markedText = (string) => {
        const fragment = document.createDocumentFragment();
        const folded = terms.length > 0 ? foldForSearch(string) : '';
        const ranges = [];
        terms.forEach((term) => {
            for (let found = folded.indexOf(term); found >= 0;
                found = folded.indexOf(term, found + term.length)) {
                ranges.push([found, found + term.length]);
            }
        });
        if (ranges.length === 0) {
            fragment.append(string);
            return fragment;
        }
        const characters = Array.from(string);
        // Where each character's fold begins in the folded text: added up
        // a character at a time, unless the fold joins characters (ｶﾞ to
        // ガ), when each beginning is the fold of all before it.
        let foldedAt = [0];
        characters.forEach((character) => {
            foldedAt.push(foldedAt[foldedAt.length - 1] + foldForSearch(character).length);
        });
        if (foldedAt[characters.length] !== folded.length) {
            foldedAt = [0];
            for (let i = 1; i <= characters.length; i += 1) {
                foldedAt.push(foldForSearch(characters.slice(0, i).join('')).length);
            }
        }
        const hit = characters.map((character, i) =>
            ranges.some(([start, end]) => foldedAt[i] < end && foldedAt[i + 1] > start));
        let from = 0;
        for (let i = 1; i <= characters.length; i += 1) {
            if (i === characters.length || hit[i] !== hit[from]) {
                const part = characters.slice(from, i).join('');
                if (hit[from]) {
                    const mark = document.createElement('mark');
                    mark.textContent = part;
                    fragment.append(mark);
                } else {
                    fragment.append(part);
                }
                from = i;
            }
        }
        return fragment;
    };

    const badge = (className, content, title) => {
        const span = document.createElement('span');
        span.className = `badge ${className}`;
        span.textContent = content;
        if (title) {
            span.title = title;
        }
        return span;
    };

    const cellOf = (row, index, column) => {
        const cell = document.createElement('td');
        cell.className = `c-${column.name}`;
        switch (column.name) {
            case 'name': {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'name';
                button.append(markedText(text(row, 'name')));
                button.setAttribute('aria-expanded', opened.has(index) ? 'true' : 'false');
                button.setAttribute('aria-controls', `detail-${index}`);
                cell.append(button);
                if (leftOut(row)) {
                    cell.append(' ', badge('left-out', 'past 800th', 'Left out of the folder\'s index: past its 800th song'));
                }
                if (unseen(row)) {
                    cell.append(' ', badge('unseen', 'DOS never sees', text(row, 'unseen')));
                }
                if (sortColumn >= 0) {
                    const folder = document.createElement('span');
                    folder.className = 'in-folder';
                    folder.append(markedText(folderLabel(folderOf(row))));
                    cell.append(folder);
                }
                break;
            }
            case 'kind':
                cell.append(badge(`kind kind-${categoryOf(row)}`, shortKind(row),
                    [text(row, 'kind_name'), text(row, 'kind_remark')].filter((part) => part).join(' ☆ ')));
                break;
            case 'title': {
                const title = document.createElement('span');
                title.className = 'title';
                title.append(markedText(text(row, unread(row) ? 'error' : 'title')));
                cell.append(title);
                // Most titles come from the data; one from a note file says so.
                if (text(row, 'title_source') !== '' && text(row, 'title_source') !== 'DATA') {
                    cell.append(' ', badge('source', text(row, 'title_source'), `Title from ${text(row, 'title_source')}`));
                }
                if (otherTitle(row) !== '') {
                    const inData = document.createElement('span');
                    inData.className = 'data-title';
                    inData.title = 'In-data title';
                    inData.append(markedText(otherTitle(row)));
                    cell.append(inData);
                }
                break;
            }
            case 'midi':
                cell.append(markedText(midiTexts(row)));
                break;
            case 'date':
                cell.textContent = readableDate(row);
                cell.title = text(row, 'date');
                break;
            case 'size':
                cell.textContent = readableSize(row);
                cell.title = exactSize(row);
                break;
            case 'notes':
                if (text(row, 'note_source') !== '') {
                    cell.append(badge('note', text(row, 'note_source'), text(row, 'note_title')));
                }
                break;
            case 'memo':
                if (hasMemo(row)) {
                    cell.append(badge('memo', 'memo'));
                }
                break;
            default:
                cell.textContent = column.key(row);
        }
        return cell;
    };

    // `position` is the row's place among the shown rows.
    const songRow = (index, position) => {
        const row = rows[index];
        const tr = document.createElement('tr');
        // Stripes by the place in the list: a window's first drawn row may
        // be any of them.
        tr.className = `song ${categoryOf(row)}${position % 2 === 1 ? ' alt' : ''}`;
        tr.dataset.index = String(index);
        tr.dataset.position = String(position);
        columns.forEach((column) => tr.append(cellOf(row, index, column)));
        if (opened.has(index)) {
            tr.classList.add('open');
        }
        return tr;
    };

    const groupRow = (folderIndex, position) => {
        const tr = document.createElement('tr');
        tr.className = 'group';
        tr.dataset.position = String(position);
        const cell = document.createElement('th');
        cell.colSpan = shownColumns;
        cell.scope = 'colgroup';
        cell.append(markedText(folderLabel(folders[folderIndex] || [0, ''])));
        tr.append(cell);
        return tr;
    };

    // Up to this many shown rows every one stands in the table: the first
    // screen's at once, the others a chunk a task after it. Past it the
    // table holds the rows in the window and a margin round it, and two
    // spacer rows stand for the others, so that a keystroke or a scroll
    // draws about a screen of rows however many match.
    const wholeLimit = 1000;
    const chunkRows = 100;
    // The rows past the first screen wait until typing pauses this long.
    const typingPause = 300;
    let typedAt = -Infinity;
    const margin = 300;
    // Enough rows to fill the window: no row is less than 24 pixels high.
    const firstRows = () => Math.ceil(window.innerHeight / 24) + 2;
    // The mean height of a drawn row, which the spacers take for the others.
    let rowHeight = 28;
    let windowed = false;
    // The shown rows drawn: positions first to last, last not included.
    let first = 0;
    let last = 0;
    let pending = 0;

    const spacerRow = () => {
        const tr = document.createElement('tr');
        tr.className = 'spacer';
        tr.setAttribute('aria-hidden', 'true');
        const cell = document.createElement('td');
        cell.colSpan = shownColumns;
        tr.append(cell);
        return tr;
    };
    const topSpacer = spacerRow();
    const bottomSpacer = spacerRow();
    const sizeSpacers = () => {
        topSpacer.firstChild.style.height = `${first * rowHeight}px`;
        bottomSpacer.firstChild.style.height = `${(shown.length + unfound - last) * rowHeight}px`;
    };

    // The rows at positions from to to, each folder's opened by its heading
    // while they stand in folder order, an opened row with its details.
    const rowsAt = (from, to) => {
        const fragment = document.createDocumentFragment();
        for (let position = from; position < to; position += 1) {
            const index = shown[position];
            const folder = rowFolder[index];
            if (sortColumn < 0 && (position === 0 || rowFolder[shown[position - 1]] !== folder)) {
                fragment.append(groupRow(folder, position));
            }
            fragment.append(songRow(index, position));
            if (opened.has(index)) {
                fragment.append(detailRow(index, position));
            }
        }
        return fragment;
    };

    const finishDrawing = () => {
        // Busy too while the rows shown were found among some of the rows.
        if (lookedAt === rows.length && complete) {
            body.removeAttribute('aria-busy');
        } else {
            body.setAttribute('aria-busy', 'true');
        }
        performance.mark('rows-drawn');
    };

    function fillWhole() {
        pending = 0;
        const waited = performance.now() - typedAt;
        if (waited < typingPause) {
            pending = setTimeout(fillWhole, typingPause - waited);
            return;
        }
        const end = Math.min(shown.length, last + chunkRows);
        body.append(rowsAt(last, end));
        last = end;
        if (last < shown.length) {
            pending = setTimeout(fillWhole, 0);
            return;
        }
        finishDrawing();
    }

    const drawnHeight = () =>
        Math.max(0, bottomSpacer.getBoundingClientRect().top - topSpacer.getBoundingClientRect().bottom);
    // Where the table's body begins in the page, as last laid out: a new
    // list is placed by it without waiting for a layout.
    let bodyTop = 0;

    // Draws the rows the window and its margins show, where they are not
    // drawn yet; the rows that stay keep their elements (and the focus).
    // A new list (anew) is placed by the last layout's figures, and drawn
    // with no margin: the margins follow once the window's rows are up.
    const placeWindow = (anew) => {
        const around = anew ? 0 : margin;
        const total = shown.length;
        if (!anew) {
            bodyTop = body.getBoundingClientRect().top + window.scrollY;
        }
        const top = bodyTop - window.scrollY;
        const above = first * rowHeight;
        const drawnSize = anew ? 0 : drawnHeight();
        // The position at a height in the table's body.
        const positionAt = (y) => {
            if (y <= above) {
                return y / rowHeight;
            }
            if (y < above + drawnSize && last > first) {
                return first + ((y - above) / drawnSize) * (last - first);
            }
            return last + (y - above - drawnSize) / rowHeight;
        };
        const span = Math.ceil((window.innerHeight + 2 * around) / rowHeight);
        let from = Math.max(0, Math.min(total, Math.floor(positionAt(-top - around))));
        let to = Math.max(from, Math.min(total, Math.ceil(positionAt(-top + window.innerHeight + around))));
        if (to === total && to - from < span) {
            // Past the end of a shorter list: its last rows.
            from = Math.max(0, Math.min(from, total - span));
            to = Math.min(total, from + span);
        }
        if (!anew && from >= first && to <= last) {
            return;
        }
        if (anew || to <= first || from >= last) {
            body.replaceChildren(topSpacer, rowsAt(from, to), bottomSpacer);
        } else {
            const positionOf = (node) => Number(node.dataset.position);
            while (topSpacer.nextSibling !== bottomSpacer && positionOf(topSpacer.nextSibling) < from) {
                topSpacer.nextSibling.remove();
            }
            while (bottomSpacer.previousSibling !== topSpacer && positionOf(bottomSpacer.previousSibling) >= to) {
                bottomSpacer.previousSibling.remove();
            }
            if (from < first) {
                topSpacer.after(rowsAt(from, first));
            }
            if (to > last) {
                bottomSpacer.before(rowsAt(Math.max(from, last), to));
            }
        }
        first = from;
        last = to;
        sizeSpacers();
    };

    // The row at a place in the list drawn, if it is not: the keys go from
    // row to row past the window.
    const reach = (position) => {
        if (position >= last && position < shown.length) {
            const end = position + 1;
            const rowsThere = rowsAt(last, end);
            if (windowed) {
                bottomSpacer.before(rowsThere);
            } else {
                body.append(rowsThere);
            }
            last = end;
        } else if (position < first && position >= 0) {
            topSpacer.after(rowsAt(position, first));
            first = position;
        }
        if (windowed) {
            sizeSpacers();
        }
    };

    // A scroll or a new size of the window moves the drawn rows before the
    // next frame.
    let placing = false;
    const followScroll = () => {
        if (windowed && !placing) {
            placing = true;
            requestAnimationFrame(() => {
                placing = false;
                if (windowed) {
                    placeWindow(false);
                }
            });
        }
    };
    window.addEventListener('scroll', followScroll, {passive: true});
    window.addEventListener('resize', followScroll);

    const plural = (number, words) => `${grouped.format(number)} ${number === 1 ? words[0] : words[1]}`;
    // The rows the shown ones were found among, while that is not all of them.
    let lookedAt = 0;
    const countText = (visible) => {
        if (lookedAt < rows.length || !complete) {
            // The totals are not known yet, nor so the true counts.
            const among = plural(lookedAt, ['file', 'files']);
            return visible.length === lookedAt ? `Reading the catalogue: the first ${among}`
                : `Reading the catalogue: ${grouped.format(visible.length)} of the first ${among} shown`;
        }
        const songs = (categories.song || 0) + (categories.inside || 0);
        const counted = new Uint32Array(categoryNames.length);
        for (let i = 0; i < visible.length; i += 1) {
            counted[rowCategory[visible[i]]] += 1;
        }
        const shownSongs = counted[0] + counted[1];
        const shownInside = counted[1];
        const parts = [shownSongs === songs ? plural(songs, ['song', 'songs'])
            : `${grouped.format(shownSongs)} of ${plural(songs, ['song', 'songs'])} shown`];
        if (shownInside > 0) {
            parts[0] += ` (${grouped.format(shownInside)} inside archives)`;
        }
        Object.keys(otherWords).forEach((category) => {
            const all = categories[category] || 0;
            const some = counted[categoryNames.indexOf(category)];
            // Filtered, the other files none of which is shown go unsaid.
            if (some > 0) {
                parts.push(some === all ? plural(all, otherWords[category])
                    : `${grouped.format(some)} of ${plural(all, otherWords[category])}`);
            }
        });
        return parts.join('; ');
    };

    // Columns no shown row fills are left out of the table.
    const hideEmptyColumns = () => {
        let filled = 0;
        for (let i = 0; i < shown.length && filled !== columnBits; i += 1) {
            filled |= rowBits[shown[i]];
        }
        let shownNow = columns.length;
        optionalColumns.forEach((column) => {
            table.classList.toggle(`no-${column.name}`, (filled & column.bit) === 0);
            shownNow -= (filled & column.bit) === 0 ? 1 : 0;
        });
        if (shownNow !== shownColumns) {
            shownColumns = shownNow;
            [topSpacer, bottomSpacer, ...body.querySelectorAll('tr.group, tr.detail')].forEach((tr) => {
                tr.firstChild.colSpan = shownColumns;
            });
        }
    };

    // The window's rows of a new list, with no margin, placed by the last
    // layout's figures; once laid out, the spacers take the height the
    // drawn rows have (rows wrap and open), and the margins follow.
    const drawWindow = () => {
        clearTimeout(pending);
        pending = 0;
        hideEmptyColumns();
        first = 0;
        last = 0;
        windowed = true;
        placeWindow(true);
        requestAnimationFrame(() => {
            if (windowed && last - first >= 10) {
                const measured = drawnHeight() / (last - first);
                if (measured > 0 && Math.abs(measured - rowHeight) > 1) {
                    rowHeight = measured;
                    sizeSpacers();
                }
            }
            followScroll();
        });
    };
    const redraw = () => {
        // While rows are still coming the list may grow past the limit: it
        // is drawn a window at a time from the first, rather than drawn whole
        // and then again.
        if (shown.length > wholeLimit || !complete) {
            drawWindow();
            finishDrawing();
        } else {
            clearTimeout(pending);
            pending = 0;
            hideEmptyColumns();
            windowed = false;
            first = 0;
            last = Math.min(shown.length, firstRows());
            body.replaceChildren(rowsAt(0, last));
            if (last < shown.length) {
                body.setAttribute('aria-busy', 'true');
                pending = setTimeout(fillWhole, 0);
            } else {
                finishDrawing();
            }
        }
        count.textContent = countText(shown);
    };

    // The fragment holds the search and the open song, so that a link
    // shows the same.
    const shareState = () => {
        const parts = [];
        if (search.value !== '') {
            parts.push(`q=${encodeURIComponent(search.value)}`);
        }
        opened.forEach((index) => parts.push(`open=${encodeURIComponent(shownPath(rows[index]))}`));
        const fragment = parts.length > 0 ? `#${parts.join('&')}` : '';
        if (window.location.hash !== fragment) {
            history.replaceState(null, '', fragment === '' ? window.location.pathname : fragment);
        }
    };

    // The last filtering that looks at every row, done or still going: its
    // settings other than the search, its terms, and the rows a search that
    // only grows its words need look at (those it found, and those it has
    // not looked at yet).
    let filtered = null;
    // The filtering going on, a slice a task; a newer one takes its place.
    let filtering = null;
    // Rows the bottom spacer stands for that the filtering has yet to find,
    // as guessed from what it found so far.
    let unfound = 0;
    // A slice of filtering, short enough that a keystroke never waits long
    // behind another's; until the window's rows are drawn, a slice stops as
    // soon as they are found, so that they are drawn at once.
    const filterTime = 8;
    const applyFilters = () => {
        performance.mark('filter-start');
        terms = searchTerms(search.value);
        const kind = kindChoice.value;
        const dos = dosChoice.value;
        const wanted = (kind === 'archive' ? bits.archive : 0) | (dos === 'left-out' ? bits.left : 0) |
            (dos === 'unseen' ? bits.unseen : 0) | (memoChoice.checked ? bits.memo : 0) |
            (notesChoice.checked ? bits.notes : 0);
        const kindNumber = kind === '' || kind === 'archive' ? -1
            : kindNumbers.has(kind) ? kindNumbers.get(kind) : -2;
        const settings = [wanted, kindNumber, chosenFolder, order];
        // A search that only grows its words finds among the rows it found.
        const narrower = filtered !== null &&
            settings.every((setting, i) => setting === filtered.settings[i]) &&
            filtered.terms.every((old) => terms.some((term) => term.includes(old)));
        // While the search texts are being made, a search finds among the
        // rows that have theirs, and runs again once every row has.
        const searching = terms.length > 0;
        lookedAt = searching ? prepared : rows.length;
        const everyRow = lookedAt === rows.length && complete;
        if (!searching && wanted === 0 && kindNumber === -1 && chosenFolder === null) {
            // Every row, in the list's order: nothing to look at.
            filtering = null;
            filtered = everyRow ? {settings, terms, rest: () => order} : null;
            shown = order;
            redraw();
            shareState();
            performance.measure('filter', 'filter-start');
            return;
        }
        const job = {
            from: narrower ? filtered.rest() : order,
            at: 0,
            found: [],
            drawn: false,
            wanted,
            kindNumber,
            chosen: chosenFolders(),
            // Rows past it have no search text yet.
            limit: lookedAt,
        };
        filtering = job;
        filtered = everyRow ? {
            settings,
            terms: terms.slice(),
            rest: () => (job.at === job.from.length ? job.found
                : job.found.concat(job.from.slice(job.at))),
        } : null;
        filterSlice(job);
        shareState();
    };
    // The rows the window shows from the list's top down to its bottom
    // edge, and two more.
    const rowsToBottom = () =>
        Math.max(0, Math.ceil((window.scrollY + window.innerHeight - bodyTop) / rowHeight)) + 2;
    function filterSlice(job) {
        if (filtering !== job) {
            return;
        }
        const until = performance.now() + filterTime;
        const {from, found, wanted, kindNumber, chosen, limit} = job;
        const enough = job.drawn ? Infinity : rowsToBottom();
        let i = job.at;
        while (i < from.length && performance.now() < until && found.length < enough) {
            const end = Math.min(from.length, i + 500);
            for (; i < end; i += 1) {
                const index = from[i];
                if ((rowBits[index] & wanted) !== wanted ||
                    (kindNumber !== -1 && rowKind[index] !== kindNumber) ||
                    (chosen !== null && chosen[rowFolder[index]] === 0)) {
                    continue;
                }
                if (terms.length > 0) {
                    const haystack = haystacks[index];
                    if (index >= limit || haystack === undefined ||
                        !terms.every((term) => haystack.includes(term))) {
                        continue;
                    }
                }
                found.push(index);
            }
        }
        job.at = i;
        if (i === from.length) {
            filtering = null;
            finishFiltering(job);
            performance.measure('filter', 'filter-start');
            return;
        }
        if (!job.drawn && found.length >= enough) {
            // The window's rows now; the rest of the list, its columns and
            // its count once every row is looked at.
            job.drawn = true;
            shown = found;
            unfound = Math.round(((from.length - i) * found.length) / i);
            drawWindow();
            body.setAttribute('aria-busy', 'true');
            count.textContent = `Searching: the first ${grouped.format(found.length)} found`;
        }
        afterTask(() => filterSlice(job));
    }
    const finishFiltering = (job) => {
        shown = job.found;
        unfound = 0;
        if (!job.drawn || !windowed || first !== 0) {
            redraw();
            return;
        }
        // The rows drawn stand: they are the list's first.
        if (shown.length > wholeLimit || !complete) {
            hideEmptyColumns();
            sizeSpacers();
            followScroll();
            finishDrawing();
        } else {
            windowed = false;
            topSpacer.remove();
            bottomSpacer.remove();
            hideEmptyColumns();
            if (last < shown.length) {
                pending = setTimeout(fillWhole, 0);
            } else {
                finishDrawing();
            }
        }
        count.textContent = countText(shown);
    };

    // The search texts a slice at a time, each slice short enough that a
    // keystroke or a scroll never waits long for it.
    const sliceTime = 12;
    const afterTask = (next) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = next;
        channel.port2.postMessage(null);
    };
    // Many rows' texts go through the fold at once, joined by a character
    // the fold leaves alone and keeps apart from its neighbours; it is taken
    // out of the texts first (no search can type it).
    const rowsAFold = 256;
    const foldSlice = () => {
        const until = performance.now() + sliceTime;
        while (prepared < rows.length && performance.now() < until) {
            const end = Math.min(rows.length, prepared + rowsAFold);
            const texts = [];
            for (let i = prepared; i < end; i += 1) {
                texts.push(rawHaystack(rows[i]).replace(/\0/g, ' '));
            }
            const tidy = (string) => foldForSearch(string).replace(/[ \t]+/g, ' ');
            let folded = tidy(texts.join('\0')).split('\0');
            if (folded.length !== texts.length) {
                folded = texts.map(tidy);
            }
            for (let i = prepared; i < end; i += 1) {
                haystacks[i] = folded[i - prepared];
            }
            prepared = end;
        }
    };

    const headings = Array.from(table.tHead.rows[0].cells);
    const sortButtons = [];
    const sortOrder = (columnIndex) => {
        if (columnIndex < 0) {
            descending = false;
            order = folderOrder();
        } else {
            collator = collator || new Intl.Collator('ja', {numeric: true});
            const keyOf = columns[columnIndex].key;
            const keys = rows.map(keyOf);
            const direction = descending ? -1 : 1;
            order = rows.map((row, index) => index);
            order.sort((a, b) => {
                const ka = keys[a];
                const kb = keys[b];
                if (ka === kb) {
                    return a - b;
                }
                // Empty cells last, whichever the direction.
                if (ka === '' || kb === '') {
                    return ka === '' ? 1 : -1;
                }
                const compared = typeof ka === 'number' ? ka - kb : collator.compare(ka, kb);
                return compared === 0 ? a - b : direction * compared;
            });
        }
    };
    const sortBy = (columnIndex) => {
        descending = sortColumn === columnIndex ? !descending : false;
        sortColumn = columnIndex;
        sortOrder(columnIndex);
        sortButtons.forEach(({button, index}) => {
            const heading = button.closest('th');
            if (index === columnIndex) {
                button.dataset.sort = descending ? 'descending' : 'ascending';
            } else {
                delete button.dataset.sort;
            }
            const sorted = Array.from(heading.querySelectorAll('button')).find((b) => b.dataset.sort);
            if (sorted) {
                heading.setAttribute('aria-sort', sorted.dataset.sort);
            } else {
                heading.removeAttribute('aria-sort');
            }
        });
        applyFilters();
    };
    const sortButton = (heading, label, index) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.className = 'sort';
        button.textContent = label;
        button.title = `Sort by ${label}`;
        button.addEventListener('click', () => sortBy(index));
        sortButtons.push({button, index});
        return button;
    };
    headings.forEach((heading, index) => {
        heading.className = `c-${columns[index].name}`;
        if (index === 0) {
            // The folder order is the table's first one, with the folder's heading.
            heading.replaceChildren(sortButton(heading, 'Folder', -1), ' / ',
                sortButton(heading, columns[0].label, 0));
            heading.setAttribute('aria-sort', 'ascending');
            sortButtons[0].button.dataset.sort = 'ascending';
        } else {
            heading.replaceChildren(sortButton(heading, columns[index].label, index));
        }
    });

    const toggle = (tr) => {
        const index = Number(tr.dataset.index);
        const button = tr.querySelector('button.name');
        if (opened.has(index)) {
            opened.delete(index);
            tr.classList.remove('open');
            button.setAttribute('aria-expanded', 'false');
            const detail = document.getElementById(`detail-${index}`);
            if (detail !== null) {
                detail.remove();
            }
        } else {
            opened.add(index);
            tr.classList.add('open');
            button.setAttribute('aria-expanded', 'true');
            tr.after(detailRow(index, Number(tr.dataset.position)));
        }
        shareState();
    };

    body.addEventListener('click', (event) => {
        const tr = event.target.closest('tr.song');
        if (tr === null || !body.contains(tr)) {
            return;
        }
        // Selecting text in a row does not open it.
        if (!event.target.closest('button') && !window.getSelection().isCollapsed) {
            return;
        }
        toggle(tr);
    });

    // Keys: "/" to the search, the arrows from row to row, Enter (the row's
    // button) opens, Escape closes.
    const rowButtonAt = (position) => {
        reach(position);
        const tr = body.querySelector(`tr.song[data-position="${position}"]`);
        return tr === null ? null : tr.querySelector('button.name');
    };
    document.addEventListener('keydown', (event) => {
        if (event.altKey || event.ctrlKey || event.metaKey) {
            return;
        }
        const active = document.activeElement;
        const typing = active !== null && (active.tagName === 'INPUT' || active.tagName === 'SELECT' ||
            active.tagName === 'TEXTAREA');
        if (event.key === '/' && !typing) {
            event.preventDefault();
            search.focus();
            search.select();
            return;
        }
        const inRows = active !== null && body.contains(active);
        if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && (inRows || active === search)) {
            // From the search box, the first row drawn.
            const current = inRows ? Number(active.closest('tr').dataset.position) : first - 1;
            const next = event.key === 'ArrowDown' ? current + 1 : current - 1;
            const button = next >= 0 && (inRows || next >= first) ? rowButtonAt(next) : null;
            if (button !== null) {
                event.preventDefault();
                button.focus();
            } else if (next < 0 && inRows) {
                event.preventDefault();
                search.focus();
            }
            return;
        }
        if (event.key === 'Escape' && inRows) {
            const detail = active.closest('tr.detail');
            const tr = detail === null ? active.closest('tr.song')
                : body.querySelector(`tr.song[data-index="${detail.id.slice('detail-'.length)}"]`);
            if (tr !== null && opened.has(Number(tr.dataset.index))) {
                event.preventDefault();
                toggle(tr);
                tr.querySelector('button.name').focus();
            }
        }
    });

    search.addEventListener('input', () => {
        typedAt = performance.now();
        applyFilters();
    });
    [kindChoice, dosChoice, memoChoice, notesChoice].forEach((control) =>
        control.addEventListener('change', applyFilters));

    // A link may carry a search and songs to open, by the path the page
    // shows, as given to kazura catalogue or in full:
    // #q=さくら&open=pc98/SAKURA.RCP
    const samePath = (given, row) => {
        const tidy = (path) => path.replace(/\/\.(?=\/|$)/g, '').replace(/\/{2,}/g, '/').replace(/^\.\//, '');
        const wanted = tidy(given);
        return wanted === tidy(shownPath(row)) || wanted === tidy(fullPath(row)) ||
            wanted === tidy(joinPath(folderLabel(folderOf(row)), text(row, 'name')));
    };
    // The songs a link opens, looked for again once every row is in.
    let linkedOpen = [];
    const openLinked = () => {
        linkedOpen.forEach((path) => {
            const found = rows.findIndex((row) => samePath(path, row));
            if (found >= 0) {
                opened.add(found);
            }
        });
    };
    const followLink = () => {
        const linked = new URLSearchParams(window.location.hash.slice(1));
        search.value = linked.get('q') || '';
        opened.clear();
        linkedOpen = linked.getAll('open');
        openLinked();
    };
    window.addEventListener('hashchange', () => {
        followLink();
        applyFilters();
    });

    // New rows while every row is shown in the rows' own order join the
    // list at its end; any other list is made again once every row is in.
    const showsAll = () => sortColumn < 0 && chosenFolder === null && search.value.trim() === '' &&
        kindChoice.value === '' && dosChoice.value === '' && !memoChoice.checked && !notesChoice.checked;
    const rowsArrived = (from) => {
        if (!showsAll()) {
            return;
        }
        for (let index = from; index < rows.length; index += 1) {
            order.push(index);
        }
        if (shown !== order) {
            for (let index = from; index < rows.length; index += 1) {
                shown.push(index);
            }
        }
        lookedAt = rows.length;
        hideEmptyColumns();
        if (windowed) {
            sizeSpacers();
            followScroll();
        } else {
            redraw();
        }
        count.textContent = countText(shown);
    };
    // Once every row is in: the folders and kinds, the folders' buttons,
    // then the list made again, each in a task of its own (a step that
    // returns true runs again).
    const settling = [
        () => {
            observer.disconnect();
            buildFolders();
            addKindOptions();
        },
        () => addFolderButtons(200),
        () => {
            sortOrder(sortColumn);
            openLinked();
            applyFilters();
            performance.mark('catalogue-loaded');
        },
    ];
    let settled = 0;

    // The rest of the rows an element a task, as the parser reaches them
    // (an element is whole once anything follows it), then the search
    // texts a slice a task.
    let working = false;
    let ready = false;
    const work = () => {
        working = false;
        const element = dataElements[0];
        if (!complete && element !== undefined &&
            (element.nextSibling !== null || document.readyState !== 'loading')) {
            const data = JSON.parse(element.textContent);
            element.remove();
            const from = rows.length;
            takeData(data);
            if (!complete) {
                rowsArrived(from);
            }
        } else if (complete && settled < settling.length) {
            if (settling[settled]() !== true) {
                settled += 1;
            }
        } else if (prepared < rows.length) {
            foldSlice();
        } else {
            // Nothing to do until the parser brings more.
            return;
        }
        if (complete && settled === settling.length && prepared === rows.length) {
            if (!ready) {
                ready = true;
                performance.mark('catalogue-ready');
                if (lookedAt < rows.length) {
                    applyFilters();
                }
            }
            return;
        }
        schedule();
    };
    let started = false;
    function schedule() {
        if (started && !working && !ready) {
            working = true;
            afterTask(work);
        }
    }
    const observer = new MutationObserver(schedule);
    observer.observe(document.body, {childList: true});
    document.addEventListener('DOMContentLoaded', schedule);

    followLink();
    controls.hidden = false;
    layout.classList.add('scripted');
    table.hidden = false;
    folderPanel.hidden = false;
    if (complete) {
        settling[0]();
        addFolderButtons(Infinity);
        sortOrder(-1);
        settled = settling.length;
        performance.mark('catalogue-loaded');
    }
    applyFilters();
    performance.mark('catalogue-drawn');
    requestAnimationFrame(() =>
        setTimeout(() => {
            performance.mark('catalogue-shown');
            started = true;
            schedule();
        }, 0));
})();
