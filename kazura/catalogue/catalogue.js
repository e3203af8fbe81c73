'use strict';
// The catalogue's rows come from the JSON beside this script. Every text of a
// song goes into the page as text (textContent), never as markup.
(() => {
    const data = JSON.parse(document.getElementById('song-data').textContent);
    const rows = data.rows;
    const at = Object.create(null);
    data.fields.forEach((name, index) => {
        at[name] = index;
    });
    const value = (row, name) => row[at[name]];
    const text = (row, name) => {
        const found = row[at[name]];
        return typeof found === 'string' ? found : '';
    };
    const unread = (row) => typeof value(row, 'error') === 'string';
    const list = (row, name) => {
        const found = value(row, name);
        return Array.isArray(found) ? found.filter((item) => typeof item === 'string') : [];
    };
    const hasMemo = (row) => list(row, 'memo').some((line) => /[^ \u3000]/.test(line));
    const hasNotes = (row) => text(row, 'note_source') !== '';

    // Up to this many matching songs every row is drawn; past it, rows are
    // drawn a batch at a time as the end of the table scrolls into view. A
    // keystroke draws the first screen's rows at once and the rest a chunk
    // at a time after it, so that typing on never waits for them.
    const wholeLimit = 3000;
    const batchSize = 400;
    const firstRows = 50;
    const chunkRows = 100;

    const columns = [
        {value: (row) => text(row, 'folder')},
        {value: (row) => text(row, 'name'), opens: true},
        {
            value: (row) => (unread(row) ? 'not read' : text(row, 'kind_name')),
            key: (row) => (unread(row) ? 99 : Number(value(row, 'kind')) || 98),
        },
        {value: (row) => text(row, unread(row) ? 'error' : 'title')},
        {value: (row) => text(row, 'title_source')},
        {value: (row) => text(row, 'data_title')},
        {
            value: (row) =>
                ['meta_text_01', 'meta_text_03', 'meta_text_06']
                    .map((name) => text(row, name))
                    .filter((part) => part !== '')
                    .join(' / '),
        },
        {value: (row) => text(row, 'date')},
        {
            value: (row) => (typeof value(row, 'size') === 'number' ? String(value(row, 'size')) : ''),
            key: (row) => (typeof value(row, 'size') === 'number' ? value(row, 'size') : ''),
        },
        {value: (row) => (hasMemo(row) ? 'memo' : '')},
        {value: (row) => text(row, 'note_source')},
        {value: (row) => list(row, 'companions').join(' ')},
    ];

    // What a Japanese reader takes for the same text: full-width and
    // half-width forms alike (NFKC), katakana as hiragana, any case.
    const fold = (string) =>
        string
            .normalize('NFKC')
            .toLowerCase()
            .replace(/[\u30a1-\u30f6\u30fd\u30fe]/g, (kana) =>
                String.fromCharCode(kana.charCodeAt(0) - 0x60));

    let haystacks = null;
    const searchable = () => {
        if (haystacks === null) {
            haystacks = rows.map((row) =>
                fold([
                    text(row, 'title'),
                    text(row, 'data_title'),
                    text(row, 'meta_text_01'),
                    text(row, 'meta_text_03'),
                    text(row, 'meta_text_06'),
                    text(row, 'note_title'),
                    // A word may run on from one memo line into the next.
                    list(row, 'memo').join(''),
                    text(row, 'name'),
                    text(row, 'dos_name'),
                    text(row, 'folder'),
                    text(row, 'error'),
                ].join('\n')));
        }
        return haystacks;
    };

    const table = document.getElementById('songs');
    const body = document.getElementById('rows');
    const count = document.getElementById('count');
    const controls = document.getElementById('controls');
    const search = document.getElementById('search');
    const kindChoice = document.getElementById('kind');
    const folderChoice = document.getElementById('folder');
    const memoChoice = document.getElementById('has-memo');
    const notesChoice = document.getElementById('has-notes');
    const headings = Array.from(table.tHead.rows[0].cells);

    const addOption = (select, optionValue, label) => {
        const option = document.createElement('option');
        option.value = optionValue;
        option.textContent = label;
        select.append(option);
    };
    const kinds = new Map();
    const folders = new Map();
    rows.forEach((row) => {
        const kind = unread(row) ? 'unread' : String(value(row, 'kind'));
        if (!kinds.has(kind)) {
            kinds.set(kind, unread(row) ? 'not read' : text(row, 'kind_name'));
        }
        folders.set(text(row, 'folder'), (folders.get(text(row, 'folder')) || 0) + 1);
    });
    Array.from(kinds.keys())
        .sort((a, b) => (Number(a) || 99) - (Number(b) || 99))
        .forEach((kind) => addOption(kindChoice, kind, kinds.get(kind)));
    const inArchive = (row) => text(row, 'archive') !== '';
    if (rows.some(inArchive)) {
        addOption(kindChoice, 'archive', 'inside an archive');
    }
    folders.forEach((songs, folder) => addOption(folderChoice, folder, `${folder} (${songs})`));

    // The order of all rows (indices into rows), then the rows that match.
    let order = rows.map((row, index) => index);
    let shown = order;
    let drawn = 0;
    let sortColumn = -1;
    let descending = false;
    const opened = new Set();
    const collator = new Intl.Collator('ja', {numeric: true});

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
        add('Path', text(row, 'path'));
        add('DOS name', text(row, 'dos_name'));
        add('Kind', [text(row, 'kind_name'), text(row, 'kind_remark')].filter((part) => part).join(' ☆ '));
        add(`Title (${text(row, 'title_source')})`, text(row, 'title_source') ? text(row, 'title') : '');
        add('In-data title', text(row, 'data_title'));
        add('MIDI text 01', text(row, 'meta_text_01'));
        add('MIDI text 03', text(row, 'meta_text_03'));
        add('MIDI text 06', text(row, 'meta_text_06'));
        add(`Note title (${text(row, 'note_source')})`, text(row, 'note_source') ? text(row, 'note_title') : '');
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

    const songRow = (index) => {
        const row = rows[index];
        const tr = document.createElement('tr');
        tr.className = unread(row) ? 'song unread' : 'song';
        tr.dataset.index = String(index);
        columns.forEach((column) => {
            const cell = document.createElement('td');
            if (column.opens) {
                const button = document.createElement('button');
                button.type = 'button';
                button.className = 'name';
                button.textContent = column.value(row);
                button.setAttribute('aria-expanded', opened.has(index) ? 'true' : 'false');
                button.setAttribute('aria-controls', `detail-${index}`);
                cell.append(button);
            } else {
                cell.textContent = column.value(row);
            }
            tr.append(cell);
        });
        if (opened.has(index)) {
            tr.classList.add('open');
        }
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
        button.textContent = `${shown.length - drawn} more songs: scroll on, or show the next ${next}`;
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
            fragment.append(songRow(index));
            if (opened.has(index)) {
                fragment.append(detailRow(index));
            }
        }
        body.append(fragment);
    };

    // Draws the next chunk towards the target, and goes on after the next task.
    function fill() {
        pending = 0;
        drawRows(Math.min(target, drawn + chunkRows));
        if (drawn < target) {
            pending = setTimeout(fill, 0);
            return;
        }
        body.removeAttribute('aria-busy');
        if (drawn < shown.length) {
            placeMore();
        }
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

    const redraw = () => {
        clearTimeout(pending);
        pending = 0;
        removeMore();
        body.replaceChildren();
        drawn = 0;
        target = shown.length <= wholeLimit ? shown.length : batchSize;
        drawRows(Math.min(target, firstRows));
        if (drawn < target) {
            body.setAttribute('aria-busy', 'true');
            pending = setTimeout(fill, 0);
        } else {
            body.removeAttribute('aria-busy');
            if (drawn < shown.length) {
                placeMore();
            }
        }
        count.textContent =
            shown.length === rows.length
                ? `${rows.length} ${rows.length === 1 ? 'song' : 'songs'}`
                : `${shown.length} of ${rows.length} songs shown`;
    };

    const applyFilters = () => {
        performance.mark('filter-start');
        const terms = fold(search.value).split(/\s+/).filter((term) => term !== '');
        const kind = kindChoice.value;
        const folder = folderChoice.value;
        const memo = memoChoice.checked;
        const notes = notesChoice.checked;
        const texts = terms.length > 0 ? searchable() : null;
        shown = order.filter((index) => {
            const row = rows[index];
            if (kind === 'archive' ? !inArchive(row)
                : kind !== '' && (unread(row) ? 'unread' : String(value(row, 'kind'))) !== kind) {
                return false;
            }
            if (folder !== '' && text(row, 'folder') !== folder) {
                return false;
            }
            if ((memo && !hasMemo(row)) || (notes && !hasNotes(row))) {
                return false;
            }
            return texts === null || terms.every((term) => texts[index].includes(term));
        });
        redraw();
        performance.measure('filter', 'filter-start');
    };

    const sortBy = (columnIndex) => {
        descending = sortColumn === columnIndex ? !descending : false;
        sortColumn = columnIndex;
        const column = columns[columnIndex];
        const keyOf = column.key || column.value;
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
        headings.forEach((heading, index) => {
            if (index === columnIndex) {
                heading.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
            } else {
                heading.removeAttribute('aria-sort');
            }
        });
        applyFilters();
    };

    headings.forEach((heading, index) => {
        const button = document.createElement('button');
        button.type = 'button';
        button.textContent = heading.textContent;
        button.title = `Sort by ${heading.textContent}`;
        button.addEventListener('click', () => sortBy(index));
        heading.replaceChildren(button);
    });

    body.addEventListener('click', (event) => {
        const tr = event.target.closest('tr.song');
        if (tr === null || !body.contains(tr)) {
            return;
        }
        // Selecting text in a row does not open it.
        if (!event.target.closest('button') && !window.getSelection().isCollapsed) {
            return;
        }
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
    });

    search.addEventListener('input', applyFilters);
    [kindChoice, folderChoice, memoChoice, notesChoice].forEach((control) =>
        control.addEventListener('change', applyFilters));

    // A link may carry a search and a song to open: #q=さくら&open=/songs/SAKURA.RCP
    const linked = new URLSearchParams(window.location.hash.slice(1));
    search.value = linked.get('q') || '';
    const linkedSong = rows.findIndex((row) => text(row, 'path') === linked.get('open'));
    if (linkedSong >= 0) {
        opened.add(linkedSong);
    }

    controls.hidden = false;
    table.hidden = false;
    if (search.value === '') {
        redraw();
    } else {
        applyFilters();
    }
    performance.mark('catalogue-drawn');
    // The search texts are made once the first screen is up, so that the
    // first keystroke does not wait for them.
    requestAnimationFrame(() =>
        setTimeout(() => {
            performance.mark('catalogue-shown');
            searchable();
        }, 0));
})();
