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
// The catalogue's rows come from the JSON beside this script. Every text of a
// song goes into the page as text (textContent), never as markup.
(() => {
    const data = JSON.parse(document.getElementById('song-data').textContent);
    const rows = data.rows;
    const roots = data.roots;
    const folders = data.folders;
    const at = Object.create(null);
    data.fields.forEach((name, index) => {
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
    const grouped = new Intl.NumberFormat('en');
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
        {name: 'midi', label: 'MIDI texts', optional: true, key: midiTexts, has: (row) => midiTexts(row) !== ''},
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
    const haystacks = new Array(rows.length);
    const haystackOf = (row) =>
        foldForSearch([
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
        ].join('\n')).replace(/[ \t]+/g, ' ');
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
    const kinds = new Map();
    const categories = Object.create(null);
    const folderSongs = new Uint32Array(folders.length);
    const marked = {left: 0, unseen: 0};
    rows.forEach((row) => {
        const key = kindKey(row);
        if (!kinds.has(key)) {
            kinds.set(key, kindLabel(row));
        }
        const category = categoryOf(row);
        categories[category] = (categories[category] || 0) + 1;
        folderSongs[value(row, 'folder')] += 1;
        marked.left += leftOut(row) ? 1 : 0;
        marked.unseen += unseen(row) ? 1 : 0;
    });
    Array.from(kinds.keys())
        .sort((a, b) => kindRank(a) - kindRank(b))
        .forEach((key) => addOption(kindChoice, key, kinds.get(key)));
    // Whatever their kinds, the songs read out of archives, and the archives.
    if (rows.some(insideArchive)) {
        addOption(kindChoice, 'archive', 'inside an archive');
    }
    if (marked.left > 0) {
        addOption(dosChoice, 'left-out', 'past the 800th');
    }
    if (marked.unseen > 0) {
        addOption(dosChoice, 'unseen', 'names DOS never sees');
    }
    dosChoice.closest('label').hidden = marked.left + marked.unseen === 0;

    // The folders as a tree: every folder a songs' folder lies in, under its
    // root, each with the songs in it and below it.
    const collator = new Intl.Collator('ja', {numeric: true});
    const byCodePoint = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
    const tree = new Map();
    const nodeKey = (root, place) => `${root}\u0000${place}`;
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
    // The folders in the tree's order, for the rows' first order.
    const folderRank = new Uint32Array(folders.length);
    nodes.filter((node) => node.own >= 0).forEach((node, rank) => {
        folderRank[node.own] = rank;
    });
    let chosenFolder = null;
    const inChosenFolder = (row) => {
        if (chosenFolder === null) {
            return true;
        }
        const folder = folderOf(row);
        return folder[0] === chosenFolder.root &&
            (chosenFolder.place === '' || folder[1] === chosenFolder.place ||
             folder[1].startsWith(`${chosenFolder.place}/`));
    };
    const folderButtons = [];
    const addFolderButton = (label, node, depth, songs) => {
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
        folderList.append(item);
    };
    // One root is all the folders; several stand under one entry for all.
    if (roots.length > 1) {
        addFolderButton('All folders', null, 0, rows.length);
    }
    nodes.forEach((node) => {
        const label = node.place === '' ? roots[node.root][0]
            : node.place.slice(node.place.lastIndexOf('/') + 1);
        const all = roots.length === 1 && node.place === '';
        addFolderButton(label, all ? null : node, node.depth + (roots.length > 1 ? 1 : 0), node.songs);
    });
    // On a phone the folders fold away above the songs.
    folderPanel.open = window.matchMedia('(min-width: 50rem)').matches;

    // The order of all rows (indices into rows), then the rows that match.
    const folderOrder = () => {
        const ordered = rows.map((row, index) => index);
        const rank = (index) => folderRank[value(rows[index], 'folder')];
        let sorted = true;
        for (let i = 1; i < ordered.length && sorted; i += 1) {
            sorted = rank(i - 1) <= rank(i);
        }
        return sorted ? ordered : ordered.sort((a, b) => rank(a) - rank(b) || a - b);
    };
    let order = folderOrder();
    let shown = order;
    let drawn = 0;
    let sortColumn = -1;
    let descending = false;
    let terms = [];
    let lastFolder = -1;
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

    const detailRow = (index) => {
        const row = rows[index];
        const tr = document.createElement('tr');
        tr.className = 'detail';
        tr.id = `detail-${index}`;
        const cell = document.createElement('td');
        cell.colSpan = columns.length;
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
        const foldedAt = [0];
        for (let i = 1; i <= characters.length; i += 1) {
            foldedAt.push(foldForSearch(characters.slice(0, i).join('')).length);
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

    const songRow = (index) => {
        const row = rows[index];
        const tr = document.createElement('tr');
        tr.className = `song ${categoryOf(row)}`;
        tr.dataset.index = String(index);
        columns.forEach((column) => tr.append(cellOf(row, index, column)));
        if (opened.has(index)) {
            tr.classList.add('open');
        }
        return tr;
    };

    // Up to this many matching songs every row is drawn; past it, rows are
    // drawn a batch at a time as the end of the table scrolls into view. A
    // keystroke draws the first screen's rows at once and the rest a chunk
    // at a time after it, so that typing on never waits for them.
    const wholeLimit = 3000;
    const batchSize = 400;
    const firstRows = 50;
    const chunkRows = 100;

    const groupRow = (folderIndex) => {
        const tr = document.createElement('tr');
        tr.className = 'group';
        const cell = document.createElement('th');
        cell.colSpan = columns.length;
        cell.scope = 'colgroup';
        cell.append(markedText(folderLabel(folders[folderIndex])));
        tr.append(cell);
        return tr;
    };

    let more = null;
    let target = 0;
    let pending = 0;
    const moreObserver =
        'IntersectionObserver' in window
            ? new IntersectionObserver((entries) => {
                if (entries.some((entry) => entry.isIntersecting)) {
                    drawMore();
                }
            }, {rootMargin: '800px'})
            : null;

    const removeMore = () => {
        if (more !== null) {
            if (moreObserver) {
                moreObserver.unobserve(more);
            }
            more.remove();
            more = null;
        }
    };

    const placeMore = () => {
        more = document.createElement('tr');
        more.className = 'more';
        const cell = document.createElement('td');
        cell.colSpan = columns.length;
        const button = document.createElement('button');
        button.type = 'button';
        const next = Math.min(batchSize, shown.length - drawn);
        button.textContent = `${shown.length - drawn} more: scroll on, or show the next ${next}`;
        button.addEventListener('click', drawMore);
        cell.append(button);
        more.append(cell);
        body.append(more);
        if (moreObserver) {
            moreObserver.observe(more);
        }
    };

    const drawRows = (end) => {
        const fragment = document.createDocumentFragment();
        for (; drawn < end; drawn += 1) {
            const index = shown[drawn];
            // Sorted by folder, a heading opens each folder's rows.
            const folder = value(rows[index], 'folder');
            if (sortColumn < 0 && folder !== lastFolder) {
                fragment.append(groupRow(folder));
                lastFolder = folder;
            }
            fragment.append(songRow(index));
            if (opened.has(index)) {
                fragment.append(detailRow(index));
            }
        }
        body.append(fragment);
    };

    const finishDrawing = () => {
        body.removeAttribute('aria-busy');
        if (drawn < shown.length) {
            placeMore();
        }
        performance.mark('rows-drawn');
    };

    // Draws the next chunk towards the target, and goes on after the next task.
    function fill() {
        pending = 0;
        drawRows(Math.min(target, drawn + chunkRows));
        if (drawn < target) {
            pending = setTimeout(fill, 0);
            return;
        }
        finishDrawing();
    }

    function drawMore() {
        if (pending !== 0 || drawn >= shown.length) {
            return;
        }
        removeMore();
        target = Math.min(shown.length, target + batchSize);
        body.setAttribute('aria-busy', 'true');
        fill();
    }

    const plural = (number, words) => `${grouped.format(number)} ${number === 1 ? words[0] : words[1]}`;
    const countText = (visible) => {
        const songs = (categories.song || 0) + (categories.inside || 0);
        let shownSongs = 0;
        let shownInside = 0;
        const others = Object.create(null);
        visible.forEach((index) => {
            const category = categoryOf(rows[index]);
            if (category === 'song' || category === 'inside') {
                shownSongs += 1;
                shownInside += category === 'inside' ? 1 : 0;
            } else {
                others[category] = (others[category] || 0) + 1;
            }
        });
        const parts = [shownSongs === songs ? plural(songs, ['song', 'songs'])
            : `${grouped.format(shownSongs)} of ${plural(songs, ['song', 'songs'])} shown`];
        if (shownInside > 0) {
            parts[0] += ` (${grouped.format(shownInside)} inside archives)`;
        }
        Object.keys(otherWords).forEach((category) => {
            const all = categories[category] || 0;
            const some = others[category] || 0;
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
        columns.forEach((column) => {
            if (column.optional) {
                table.classList.toggle(`no-${column.name}`,
                    !shown.some((index) => column.has(rows[index])));
            }
        });
    };

    const redraw = () => {
        clearTimeout(pending);
        pending = 0;
        removeMore();
        body.replaceChildren();
        drawn = 0;
        lastFolder = -1;
        target = shown.length <= wholeLimit ? shown.length : batchSize;
        hideEmptyColumns();
        drawRows(Math.min(target, firstRows));
        if (drawn < target) {
            body.setAttribute('aria-busy', 'true');
            pending = setTimeout(fill, 0);
        } else {
            finishDrawing();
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

    let waitingForTexts = false;
    const applyFilters = () => {
        if (search.value.trim() !== '' && prepared < rows.length) {
            // The search texts are still being made: the search runs once they are.
            waitingForTexts = true;
            body.setAttribute('aria-busy', 'true');
            return;
        }
        performance.mark('filter-start');
        terms = searchTerms(search.value);
        const kind = kindChoice.value;
        const dos = dosChoice.value;
        const memo = memoChoice.checked;
        const notes = notesChoice.checked;
        shown = order.filter((index) => {
            const row = rows[index];
            if (kind === 'archive' ? !insideArchive(row) : kind !== '' && kindKey(row) !== kind) {
                return false;
            }
            if ((dos === 'left-out' && !leftOut(row)) || (dos === 'unseen' && !unseen(row))) {
                return false;
            }
            if ((memo && !hasMemo(row)) || (notes && text(row, 'note_source') === '')) {
                return false;
            }
            if (!inChosenFolder(row)) {
                return false;
            }
            const haystack = haystacks[index];
            return terms.every((term) => haystack.includes(term));
        });
        redraw();
        shareState();
        performance.measure('filter', 'filter-start');
    };

    // The search texts a slice at a time, each slice short enough that a
    // keystroke or a scroll never waits long for it.
    const sliceTime = 12;
    const afterTask = (next) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = next;
        channel.port2.postMessage(null);
    };
    const prepareSlice = () => {
        const until = performance.now() + sliceTime;
        while (prepared < rows.length && (prepared % 64 !== 0 || performance.now() < until)) {
            haystacks[prepared] = haystackOf(rows[prepared]);
            prepared += 1;
        }
        if (prepared < rows.length) {
            afterTask(prepareSlice);
            return;
        }
        performance.mark('catalogue-ready');
        if (waitingForTexts) {
            waitingForTexts = false;
            applyFilters();
        }
    };

    const headings = Array.from(table.tHead.rows[0].cells);
    const sortButtons = [];
    const sortBy = (columnIndex) => {
        descending = sortColumn === columnIndex ? !descending : false;
        sortColumn = columnIndex;
        if (columnIndex < 0) {
            descending = false;
            order = folderOrder();
        } else {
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
            tr.after(detailRow(index));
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
    const rowButtons = () => Array.from(body.querySelectorAll('tr.song button.name'));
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
            const buttons = rowButtons();
            const current = inRows ? buttons.indexOf(active.closest('tr.song').querySelector('button.name')) : -1;
            const next = event.key === 'ArrowDown' ? current + 1 : current - 1;
            if (next >= 0 && next < buttons.length) {
                event.preventDefault();
                buttons[next].focus();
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

    search.addEventListener('input', applyFilters);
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
    const followLink = () => {
        const linked = new URLSearchParams(window.location.hash.slice(1));
        search.value = linked.get('q') || '';
        opened.clear();
        linked.getAll('open').forEach((path) => {
            const found = rows.findIndex((row) => samePath(path, row));
            if (found >= 0) {
                opened.add(found);
            }
        });
    };
    window.addEventListener('hashchange', () => {
        followLink();
        applyFilters();
    });

    followLink();
    controls.hidden = false;
    layout.classList.add('scripted');
    table.hidden = false;
    folderPanel.hidden = false;
    applyFilters();
    performance.mark('catalogue-drawn');
    requestAnimationFrame(() =>
        setTimeout(() => {
            performance.mark('catalogue-shown');
            prepareSlice();
        }, 0));
})();
