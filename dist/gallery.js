// The gallery tab ("Bilder"): stores every finished series and shows the stored ones as a paged
// grid of thumbnails with a detail view per series. The Windows app keeps series in the booth
// service's picture folder; the website keeps them in the browser's IndexedDB.
'use strict';
window.Y4Gallery = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;
  const content = document.getElementById('galleryContent');

  const pageSize = 24;
  const parts = ['shot1', 'shot2', 'shot3', 'sheet'];
  const labels = { shot1: 'Bild 1', shot2: 'Bild 2', shot3: 'Bild 3', sheet: 'Bildkarta' };
  const photoQuality = 0.95;
  const thumbQuality = 0.8;
  const thumbWidth = 352;
  const databaseName = 'Y4RuzuvarGallery';
  const dateFormat = new Intl.DateTimeFormat('sv-SE', { dateStyle: 'long', timeStyle: 'short' });

  const texts = {
    loading: 'Hämtar bilder…',
    emptyHeading: 'Inga bilder ännu',
    emptyText: 'Ta en serie i fotobåset så visas den här.',
    listRefused: 'Kunde inte läsa bildmappen. Öppna Bilder igen och kontrollera administratörskoden.',
    localUnreadable: 'Kunde inte läsa de lokalt sparade bilderna.',
    retry: 'Försök igen',
    imageNotFetched: 'Kunde inte öppna bilden.',
    imageMissing: 'Bilden saknas.',
    imageRetry: 'Kunde inte öppna bilden. Välj den igen för att försöka på nytt.',
    imageUndisplayable: 'Kunde inte visa bilden.',
    exportFailed: 'Kunde inte spara bilden i mappen Bilder.',
    seriesNotStored: 'Kunde inte skriva serien till bildmappen.',
    storageAborted: 'Lagringen avbröts.',
    notEncodable: 'Kunde inte skapa en JPEG-bild.',
  };

  let database;
  let revision = 0;
  let offset = 0;
  let open = false;
  let resources = [];

  // --- Small helpers ------------------------------------------------------------------------

  function element(tag, attributes = {}, text = '') {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text) node.textContent = text;
    return node;
  }

  function button(text, className) {
    const node = element('button', { type: 'button' }, text);
    if (className) node.className = className;
    return node;
  }

  function formatDate(created) {
    const date = new Date(created);
    return Number.isFinite(date.getTime()) ? dateFormat.format(date) : '';
  }

  function query(id, part) {
    return `id=${encodeURIComponent(id)}&part=${encodeURIComponent(part)}`;
  }

  // An object URL that lives until the next redraw.
  function objectUrl(blob) {
    const url = URL.createObjectURL(blob);
    resources.push(url);
    return url;
  }

  function release(url) {
    URL.revokeObjectURL(url);
    resources = resources.filter((kept) => kept !== url);
  }

  // --- Browser storage (website) ------------------------------------------------------------

  function requestResult(request) {
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  function openDatabase() {
    if (database) return database;
    const attempt = new Promise((resolve, reject) => {
      const request = indexedDB.open(databaseName, 1);
      request.onupgradeneeded = () => {
        const db = request.result;
        const series = db.createObjectStore('series', { keyPath: 'id' });
        series.createIndex('byDate', ['created', 'id']);
        db.createObjectStore('images');
      };
      request.onsuccess = () => {
        const db = request.result;
        // Another page wants a newer version: step aside and open again on next use.
        db.onversionchange = () => {
          db.close();
          if (database === attempt) database = undefined;
        };
        db.onclose = () => {
          if (database === attempt) database = undefined;
        };
        resolve(db);
      };
      request.onerror = () => reject(request.error || new Error(texts.localUnreadable));
    });
    database = attempt;
    // A failed opening is forgotten, so the next use tries again.
    attempt.catch(() => {
      if (database === attempt) database = undefined;
    });
    return attempt;
  }

  async function storeLocally(id, blobs) {
    const db = await openDatabase();
    await new Promise((resolve, reject) => {
      const transaction = db.transaction(['series', 'images'], 'readwrite');
      transaction.oncomplete = () => resolve();
      transaction.onabort = () => reject(transaction.error || new Error(texts.storageAborted));
      try {
        transaction.objectStore('series').put({ id, created: Date.now(), count: 3, thumb: blobs.thumb });
        const images = transaction.objectStore('images');
        for (const part of parts) images.put(blobs[part], [id, part]);
      } catch (error) {
        // A put refused at once would otherwise leave the others to commit a partial series.
        transaction.abort();
      }
    });
  }

  async function localPage(start) {
    const db = await openDatabase();
    return new Promise((resolve, reject) => {
      const transaction = db.transaction('series', 'readonly');
      transaction.onabort = () => reject(transaction.error || new Error(texts.localUnreadable));
      // Newest first; equal times by id, the larger first.
      const cursors = transaction.objectStore('series').index('byDate').openCursor(null, 'prev');
      const items = [];
      let skipped = start === 0;
      cursors.onerror = () => reject(cursors.error);
      cursors.onsuccess = () => {
        const cursor = cursors.result;
        if (!cursor) {
          resolve({ items, more: false });
        } else if (!skipped) {
          skipped = true;
          cursor.advance(start);
        } else if (items.length === pageSize) {
          resolve({ items, more: true });
        } else {
          items.push(cursor.value);
          cursor.continue();
        }
      };
    });
  }

  async function localImage(id, part) {
    const db = await openDatabase();
    const blob = await requestResult(db.transaction('images', 'readonly').objectStore('images').get([id, part]));
    if (!(blob instanceof Blob)) throw new Error(texts.imageMissing);
    return blob;
  }

  // --- The booth service (Windows app) ------------------------------------------------------

  async function servicePage(start) {
    try {
      const answer = await fetch(`/api/gallery/series?offset=${encodeURIComponent(start)}`);
      if (!answer.ok) throw new Error(texts.listRefused);
      const page = await answer.json();
      if (!page || !Array.isArray(page.items)) throw new Error(texts.listRefused);
      return { items: page.items, more: page.more === true };
    } catch (error) {
      // Refused, unreachable or unreadable: the operator's way out is the same.
      throw new Error(texts.listRefused);
    }
  }

  async function serviceImage(id, part) {
    let answer;
    try {
      answer = await fetch(`/api/gallery/image?${query(id, part)}`);
    } catch (error) {
      throw new Error(texts.imageNotFetched);
    }
    if (!answer.ok) throw new Error(texts.imageNotFetched);
    return answer.blob();
  }

  async function storeInService(id, blobs) {
    const form = new FormData();
    for (const part of [...parts, 'thumb']) form.append(part, blobs[part], `${part}.jpg`);
    let answer;
    try {
      answer = await fetch(`/api/gallery/series?id=${encodeURIComponent(id)}`, {
        method: 'POST',
        headers: { 'X-Y4-Token': token() },
        body: form,
      });
    } catch (error) {
      throw new Error(texts.seriesNotStored);
    }
    if (!answer.ok) throw new Error(texts.seriesNotStored);
  }

  async function exportImage(id, part) {
    const answer = await fetch(`/api/gallery/export?${query(id, part)}`, {
      method: 'POST',
      headers: { 'X-Y4-Token': token() },
    });
    if (!answer.ok) throw new Error(texts.exportFailed);
    const result = await answer.json();
    if (!result || typeof result.name !== 'string' || !result.name) throw new Error(texts.exportFailed);
    return result.name;
  }

  const fetchPage = native ? servicePage : localPage;
  const fetchImage = native ? serviceImage : localImage;

  // --- Storing a series ---------------------------------------------------------------------

  function jpeg(canvas, quality) {
    return new Promise((resolve, reject) => {
      try {
        canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error(texts.notEncodable))), 'image/jpeg', quality);
      } catch (error) {
        reject(new Error(texts.notEncodable));
      }
    });
  }

  function thumbnailOf(picture) {
    const canvas = document.createElement('canvas');
    canvas.width = thumbWidth;
    canvas.height = Math.round((thumbWidth * picture.height) / picture.width) || 0;
    if (canvas.height > 0) canvas.getContext('2d').drawImage(picture, 0, 0, canvas.width, canvas.height);
    return canvas;
  }

  async function capture(id, shots, sheet) {
    const thumb = thumbnailOf(shots[0]);
    const encoded = await Promise.all([
      ...shots.slice(0, 3).map((shot) => jpeg(shot, photoQuality)),
      jpeg(sheet, photoQuality),
      jpeg(thumb, thumbQuality),
    ]);
    const blobs = { shot1: encoded[0], shot2: encoded[1], shot3: encoded[2], sheet: encoded[3], thumb: encoded[4] };
    if (native) await storeInService(id, blobs);
    else await storeLocally(id, blobs);
    if (open && content.dataset.view === 'list') await show(0);
  }

  // The three pictures of the newest stored series as blobs, or null when there is none or it
  // cannot be read (the sheet's preview then shows the test subject).
  async function latestShots() {
    try {
      const page = await fetchPage(0);
      const newest = page.items[0];
      if (!newest) return null;
      return await Promise.all(['shot1', 'shot2', 'shot3'].map((part) => fetchImage(newest.id, part)));
    } catch (error) {
      return null;
    }
  }

  // --- Drawing ------------------------------------------------------------------------------

  // Every drawing starts here; work begun for an older drawing finds a newer revision.
  function redraw() {
    revision += 1;
    content.replaceChildren();
    for (const url of resources) URL.revokeObjectURL(url);
    resources = [];
    return revision;
  }

  function statusLine(text = '') {
    return element('p', { class: 'gallery-status', role: 'status' }, text);
  }

  function emptyBlock() {
    const block = element('div', { class: 'gallery-empty' });
    block.append(element('h2', {}, texts.emptyHeading), element('p', {}, texts.emptyText));
    return block;
  }

  function tile(item, focusId) {
    const date = formatDate(item.created);
    const single = item.count === 0;
    const kind = single ? 'Bildkarta' : `${item.count} bilder`;
    const tileButton = button('', 'gallery-tile');
    // The label ends with the caption's words, so that what is seen can also be said to
    // voice control.
    tileButton.setAttribute('aria-label', `${single ? 'Öppna bildkartan från ' : 'Öppna serien från '}${date}, ${kind}`);
    const thumb = element('img', { class: 'gallery-thumb', alt: '', loading: 'lazy', decoding: 'async', width: '352', height: '198' });
    if (native) thumb.src = `/api/gallery/image?${query(item.id, 'thumb')}`;
    else if (item.thumb instanceof Blob) thumb.src = objectUrl(item.thumb);
    const caption = element('span', { class: 'gallery-caption' });
    caption.append(element('strong', {}, date), ' ', element('span', {}, kind));
    tileButton.append(thumb, caption);
    tileButton.addEventListener('click', () => showDetail(item));
    if (item.id === focusId) queueMicrotask(() => tileButton.focus());
    return tileButton;
  }

  function pageRow(start, more) {
    const row = element('div', { class: 'gallery-pages' });
    if (start > 0) {
      const previous = button('Föregående sida');
      previous.addEventListener('click', () => show(Math.max(0, start - pageSize)));
      row.append(previous);
    }
    row.append(element('span', {}, `Sida ${1 + Math.floor(start / pageSize)}`));
    if (more) {
      const next = button('Nästa sida');
      next.addEventListener('click', () => show(start + pageSize));
      row.append(next);
    }
    return row;
  }

  async function drawList(start, focusId) {
    open = true;
    offset = start;
    const mine = redraw();
    content.dataset.view = 'list';
    const status = statusLine(texts.loading);
    content.append(status);
    let page;
    try {
      page = await fetchPage(start);
    } catch (error) {
      if (mine !== revision) return;
      status.textContent = native && error && error.message ? error.message : texts.localUnreadable;
      const retry = button(texts.retry, 'gallery-retry');
      retry.addEventListener('click', () => show(start));
      content.append(retry);
      return;
    }
    if (mine !== revision) return;
    if (page.items.length === 0 && start > 0) {
      await drawList(0);
      return;
    }
    status.textContent = '';
    if (page.items.length === 0) {
      content.append(emptyBlock());
      return;
    }
    const grid = element('div', { class: 'gallery-grid' });
    for (const item of page.items) grid.append(tile(item, focusId));
    content.append(grid);
    if (page.more || start > 0) content.append(pageRow(start, page.more));
  }

  function show(start) {
    const first = Number.isInteger(start) && start >= 0 ? start : 0;
    return drawList(first);
  }

  function showDetail(item) {
    const mine = redraw();
    content.dataset.view = 'detail';
    const date = formatDate(item.created);
    const back = button('Till bildöversikten', 'gallery-back');
    back.addEventListener('click', () => drawList(offset, item.id));
    const heading = element('h2', { class: 'gallery-date' }, date);
    const actions = element('div', { class: 'gallery-detail-actions' });
    const choices = element('div', { class: 'gallery-choices', role: 'group', 'aria-label': 'Välj foto eller bildkarta' });
    const save = button(native ? 'Spara JPEG i Bilder' : 'Ladda ner JPEG', 'gallery-download');
    actions.append(choices, save);
    const status = statusLine();
    const image = element('img', { class: 'gallery-full', alt: '' });
    image.hidden = true;
    content.append(back, heading, actions, status, image);

    let selection = 0;
    let imageUrl = '';
    let shown = null;
    const current = (ticket) => mine === revision && ticket === selection;

    const choiceButtons = (item.count === 0 ? ['sheet'] : parts).map((part) => {
      const choice = button(labels[part]);
      choice.dataset.part = part;
      choice.setAttribute('aria-pressed', 'false');
      choice.addEventListener('click', () => select(part));
      choices.append(choice);
      return choice;
    });

    async function select(part) {
      selection += 1;
      const ticket = selection;
      status.textContent = '';
      image.hidden = true;
      save.disabled = true;
      shown = null;
      for (const choice of choiceButtons) choice.setAttribute('aria-pressed', String(choice.dataset.part === part));
      image.onload = null;
      image.onerror = null;
      image.removeAttribute('src');
      if (imageUrl) release(imageUrl);
      imageUrl = '';
      let blob;
      try {
        blob = await fetchImage(item.id, part);
      } catch (error) {
        if (current(ticket)) status.textContent = texts.imageRetry;
        return;
      }
      if (!current(ticket)) return;
      imageUrl = objectUrl(blob);
      image.alt = `${labels[part]} från ${date}`;
      image.onload = () => {
        if (!current(ticket)) return;
        image.hidden = false;
        save.disabled = false;
        shown = { part, url: imageUrl };
      };
      image.onerror = () => {
        if (current(ticket)) status.textContent = texts.imageUndisplayable;
      };
      image.src = imageUrl;
    }

    async function saveShown() {
      if (!shown) return;
      const { part, url } = shown;
      if (!native) {
        const link = element('a', { href: url, download: `Y4-${item.id}-${part}.jpg` });
        link.click();
        return;
      }
      const ticket = selection;
      save.disabled = true;
      let message;
      try {
        message = `Sparad i Bilder/Y4 Ruzodir/Exporter som ${await exportImage(item.id, part)}.`;
      } catch (error) {
        message = texts.exportFailed;
      }
      if (!current(ticket)) return;
      status.textContent = message;
      save.disabled = false;
    }

    save.addEventListener('click', saveShown);
    back.focus({ preventScroll: true });
    select(choiceButtons[0].dataset.part);
  }

  function hide() {
    open = false;
    redraw();
    delete content.dataset.view;
  }

  return { capture, show, hide, latestShots };
})();
