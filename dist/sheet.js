// The guest's print sheet: its design (layout, background, two lines of text, a frame, the
// share code), the one composition that the review, the stored sheet, the print and the
// live preview all use, and the design editor of the settings tab. The Windows app keeps
// the design and the frame in the booth service; the website keeps them in the browser
// (the design in local storage, the frame in IndexedDB).
'use strict';
window.Y4Sheet = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;

  const width = 1200;
  const height = 1800;
  const designKey = 'y4-sheet-design-v1';
  const frameDatabase = 'Y4RuzuvarSheet';

  const layouts = [
    ['classic', 'Klassisk'],
    ['withText', 'Med text'],
    ['strips', 'Fotoremsor'],
    ['grid', 'Rutnät'],
  ];
  // The fonts the page carries (style.css) and how a canvas names them.
  const fonts = {
    lilita: { label: 'Lilita One', css: (size) => `${size}px Lilita` },
    source: { label: 'Source Sans', css: (size) => `400 ${size}px Source` },
    sourceSemibold: { label: 'Source Sans halvfet', css: (size) => `600 ${size}px Source` },
  };
  const linePlaces = [
    ['top', 'Överst'],
    ['middle', 'I mitten'],
    ['bottom', 'Nederst'],
  ];
  const sharePlaces = [
    ['topLeft', 'Uppe till vänster'],
    ['topRight', 'Uppe till höger'],
    ['bottomLeft', 'Nere till vänster'],
    ['bottomRight', 'Nere till höger'],
  ];
  const maxLines = 2;
  // The preview's stand-in for a series id: it draws the share code's place, not a code.
  const previewId = Symbol('preview');
  const maxLineCharacters = 60;
  const minLineSize = 16;
  const maxLineSize = 200;

  const texts = {
    notPng: 'Ramen är ingen PNG-bild.',
    wrongSize: 'Ramen ska vara exakt 1200 × 1800 pixlar.',
    damaged: 'Ramen är skadad och kan inte läsas.',
    opaque: 'Ramen behöver genomskinliga delar där bilderna ska synas.',
    tooLarge: 'Ramen är för stor (högst 12 MiB).',
    frameSaved: 'Ramen är sparad.',
    frameRemoved: 'Ramen är borttagen.',
    frameNotSaved: 'Kunde inte spara ramen.',
    frameNotRemoved: 'Kunde inte ta bort ramen.',
    saved: 'Bildkartan är sparad.',
    notSaved: 'Kunde inte spara bildkartan.',
    unsaved: 'Ändringarna syns i förhandsvisningen. Spara dem för gästernas bildkartor.',
    noTextPlace: 'Klassisk layout har ingen plats för text: välj Med text, Fotoremsor eller Rutnät.',
    sample: 'Förhandsvisningen visar testmotivet tills en serie är tagen.',
    latest: 'Förhandsvisningen visar den senaste serien.',
  };
  const frameByteLimit = 12 * 1024 * 1024;

  // --- The design record ----------------------------------------------------------------------

  function plainDesign() {
    return { layout: 'classic', background: '#ffffff', lines: [], frame: false, shareCode: false, sharePlace: 'bottomRight' };
  }

  const colourPattern = /^#[0-9a-f]{6}$/;
  const oneOf = (value, table) => table.some(([key]) => key === value);
  const exactKeys = (object, keys) =>
    object !== null && typeof object === 'object' && !Array.isArray(object) &&
    Object.keys(object).length === keys.length && keys.every((k) => Object.hasOwn(object, k));

  function validLine(line) {
    return exactKeys(line, ['text', 'font', 'size', 'color', 'place']) &&
      typeof line.text === 'string' && [...line.text].length <= maxLineCharacters && !/[\u0000-\u001f\u007f]/.test(line.text) &&
      Object.hasOwn(fonts, line.font) &&
      Number.isInteger(line.size) && line.size >= minLineSize && line.size <= maxLineSize &&
      typeof line.color === 'string' && colourPattern.test(line.color) && oneOf(line.place, linePlaces);
  }

  // The same rules as the service's: every member there, no other, each value allowed.
  function valid(design) {
    return exactKeys(design, ['layout', 'background', 'lines', 'frame', 'shareCode', 'sharePlace']) &&
      oneOf(design.layout, layouts) && typeof design.background === 'string' && colourPattern.test(design.background) &&
      Array.isArray(design.lines) && design.lines.length <= maxLines && design.lines.every(validLine) &&
      typeof design.frame === 'boolean' && typeof design.shareCode === 'boolean' && oneOf(design.sharePlace, sharePlaces);
  }

  // A copy with the members in the service's order, so that texts compare.
  function copy(design) {
    return {
      layout: design.layout,
      background: design.background,
      lines: design.lines.map((l) => ({ text: l.text, font: l.font, size: l.size, color: l.color, place: l.place })),
      frame: design.frame,
      shareCode: design.shareCode,
      sharePlace: design.sharePlace,
    };
  }

  // --- Geometry of the layouts ----------------------------------------------------------------

  // Each layout is one or more panels (the strips are two identical ones side by side), each
  // with three picture slots, a text area (none for the classic sheet) and the square where
  // the share code goes.
  function panels(layout) {
    const box = (x, y, w, h) => ({ x, y, w, h });
    switch (layout) {
      case 'withText':
        return [{ box: box(0, 0, width, height), slots: [0, 1, 2].map((i) => box(160, 40 + 511 * i, 880, 495)), text: box(60, 1581, 1080, 195), code: 200 }];
      case 'strips':
        return [0, 600].map((x) => ({
          box: box(x, 0, 600, height),
          slots: [0, 1, 2].map((i) => box(x + 28, 60 + 340 * i, 544, 306)),
          text: box(x + 30, 1080, 540, 680),
          code: 160,
        }));
      case 'grid': {
        const tile = (column, row) => box(24 + 588 * column, 24 + 876 * row, 564, 852);
        return [{ box: box(0, 0, width, height), slots: [tile(0, 0), tile(1, 0), tile(0, 1)], text: tile(1, 1), code: 200 }];
      }
      default:
        return [{ box: box(0, 0, width, height), slots: [0, 1, 2].map((i) => box(96, 34 + 583 * i, 1008, 567)), text: null, code: 200 }];
    }
  }

  // The centred part of a picture that fills `slot` at the slot's proportion: cropped, never
  // stretched.
  function cropFor(picture, slot) {
    const sourceWidth = picture.width;
    const sourceHeight = picture.height;
    if (sourceWidth * slot.h > sourceHeight * slot.w) {
      const w = (sourceHeight * slot.w) / slot.h;
      return { x: (sourceWidth - w) / 2, y: 0, w, h: sourceHeight };
    }
    const h = (sourceWidth * slot.h) / slot.w;
    return { x: 0, y: (sourceHeight - h) / 2, w: sourceWidth, h };
  }

  // The picture cropped and scaled to the size of `slot` (on `into`, or a new canvas); the
  // picture itself when it already has that size, null when there is none. Every picture is
  // scaled this way, on its own canvas, so that a sheet is the same whether its shots were
  // made ready as they were taken or not: scaled in place on the sheet, some pixels would
  // round differently.
  function slotSized(picture, slot, into = null) {
    if (!picture || !picture.width || !picture.height) return null;
    if (picture.width === slot.w && picture.height === slot.h) return picture;
    const canvas = into || document.createElement('canvas');
    if (canvas.width !== slot.w || canvas.height !== slot.h) {
      canvas.width = slot.w;
      canvas.height = slot.h;
    }
    const crop = cropFor(picture, slot);
    canvas.getContext('2d').drawImage(picture, crop.x, crop.y, crop.w, crop.h, 0, 0, slot.w, slot.h);
    return canvas;
  }

  function fontFor(line, size) {
    return fonts[line.font].css(size);
  }

  // The largest size up to the line's own at which it fits the area's width.
  function fittedSize(g, line, area) {
    let size = line.size;
    g.font = fontFor(line, size);
    const measured = g.measureText(line.text).width;
    if (measured > area.w) size = Math.max(1, Math.floor((size * area.w) / measured));
    return size;
  }

  // Lines with the same place stack in their order; each takes 1.25 times its size. Answers
  // the boxes the lines' ink may cover.
  function drawLines(g, lines, area) {
    const inked = [];
    for (const [place] of linePlaces) {
      const placed = lines.filter((l) => l.place === place && l.text !== '').map((l) => ({ line: l, size: fittedSize(g, l, area) }));
      if (placed.length === 0) continue;
      const total = placed.reduce((sum, p) => sum + p.size * 1.25, 0);
      let y = place === 'top' ? area.y : place === 'bottom' ? area.y + area.h - total : area.y + (area.h - total) / 2;
      for (const { line, size } of placed) {
        g.font = fontFor(line, size);
        g.fillStyle = line.color;
        g.textAlign = 'center';
        g.textBaseline = 'middle';
        const x = area.x + area.w / 2;
        const middle = y + (size * 1.25) / 2;
        g.fillText(line.text, x, middle);
        inked.push(inkBox(g.measureText(line.text), x, middle));
        y += size * 1.25;
      }
    }
    return inked;
  }

  // The box a measured line's glyphs cover, with room for their antialiased edges.
  function inkBox(metrics, x, y) {
    const edge = 4;
    const left = Math.floor(x - metrics.actualBoundingBoxLeft - edge);
    const top = Math.floor(y - metrics.actualBoundingBoxAscent - edge);
    const right = Math.ceil(x + metrics.actualBoundingBoxRight + edge);
    const bottom = Math.ceil(y + metrics.actualBoundingBoxDescent + edge);
    return { x: left, y: top, w: right - left, h: bottom - top };
  }

  const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

  // The side of one module of the printed code: at least a third of a millimetre on the
  // 300-dpi sheet, so that a phone reads it at home.
  const minModulePixels = 4;

  // The light square the share code sits on, in from the chosen corner of the panel. A real
  // code (one with `modules`) is drawn at a whole number of pixels per module, so that its
  // edges stay crisp; the square grows inwards where the panel's place is too small for that.
  function codeSquare(panel, place, modules) {
    const inset = 24;
    const module = modules ? Math.max(minModulePixels, Math.floor(panel.code / modules)) : 0;
    const size = modules ? Math.max(panel.code, module * modules) : panel.code;
    const left = place === 'topLeft' || place === 'bottomLeft';
    const top = place === 'topLeft' || place === 'topRight';
    return {
      x: left ? panel.box.x + inset : panel.box.x + panel.box.w - inset - size,
      y: top ? panel.box.y + inset : panel.box.y + panel.box.h - inset - size,
      w: size,
      h: size,
      module,
    };
  }

  // Draws the code on its light square: the service's code carries its own quiet zone of four
  // modules, and the square keeps a picture or a frame from showing round it wherever it sits.
  function drawCode(g, code, square) {
    g.fillStyle = '#ffffff';
    g.fillRect(square.x, square.y, square.w, square.h);
    if (!code.modules) {
      g.drawImage(code.picture, square.x, square.y, square.w, square.h);
      return;
    }
    const side = square.module * code.modules;
    const x = square.x + Math.floor((square.w - side) / 2);
    const y = square.y + Math.floor((square.h - side) / 2);
    const smoothing = g.imageSmoothingEnabled;
    g.imageSmoothingEnabled = false;
    g.drawImage(code.picture, x, y, side, side);
    g.imageSmoothingEnabled = smoothing;
  }

  // Where the preview shows the share code's place: it has no series to link to.
  function codePlaceholder() {
    const canvas = document.createElement('canvas');
    canvas.width = 200;
    canvas.height = 200;
    const g = canvas.getContext('2d');
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, 200, 200);
    g.strokeStyle = '#360034';
    g.lineWidth = 8;
    g.strokeRect(4, 4, 192, 192);
    g.fillStyle = '#360034';
    g.font = '600 30px Source';
    g.textAlign = 'center';
    g.textBaseline = 'middle';
    g.fillText('Delnings-', 100, 82);
    g.fillText('kod', 100, 118);
    return canvas;
  }

  // The share code of the series as a picture, or null: only when the design asks for it
  // and the share feature gives a code for this series.
  async function shareCodePicture(design, id) {
    if (design.shareCode && id === previewId) return { picture: codePlaceholder(), modules: null };
    if (!design.shareCode || !id || !window.Y4Share || typeof window.Y4Share.linkFor !== 'function') return null;
    let share = null;
    try {
      share = await window.Y4Share.linkFor(id);
    } catch (error) {
      share = null;
    }
    if (!share || typeof share.code !== 'string' || share.code === '') return null;
    const url = URL.createObjectURL(new Blob([share.code], { type: 'image/svg+xml' }));
    try {
      const picture = new Image();
      picture.src = url;
      await picture.decode();
      return modulePicture(picture);
    } catch (error) {
      return null;
    } finally {
      URL.revokeObjectURL(url);
    }
  }

  // The code's SVG is one unit per module, its size the count of modules on a side: drawn
  // once at one pixel per module, it scales up to whole pixels per module without smoothing.
  function modulePicture(svg) {
    const modules = svg.naturalWidth;
    if (!modules || svg.naturalHeight !== modules) return null;
    const canvas = document.createElement('canvas');
    canvas.width = modules;
    canvas.height = modules;
    const g = canvas.getContext('2d');
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, modules, modules);
    g.drawImage(svg, 0, 0, modules, modules);
    return { picture: canvas, modules };
  }

  async function loadFonts(lines) {
    if (!document.fonts || typeof document.fonts.load !== 'function') return;
    await Promise.all(lines.map((l) => document.fonts.load(fontFor(l, l.size), l.text || 'A').catch(() => {})));
  }

  // --- The design's fixed part, drawn once per design -----------------------------------------

  // Everything on a sheet except the pictures is the same for every series of one design: the
  // background, and the frame and the text that lie outside the picture slots. That part is
  // drawn once into a layer, of which the pieces that differ from the background are kept.
  // What lies over each slot (the frame's pieces there that are not fully transparent, since
  // drawing a transparent pixel changes nothing, and the lines whose ink reaches in) is kept
  // with the slot and drawn onto its tile (below). The pieces are pictures of their own: a
  // whole picture is copied much faster than a part cut out of a larger one.
  const layers = { guests: null, other: null }; // the saved design's, and the editor's draft
  const frameNames = new WeakMap();
  let framesNamed = 0;
  const block = 16;
  // Pieces closer than this are drawn as one: copying the pixels between them (which leave
  // the sheet as it is) costs less than drawing one more piece, up to about this many pixels.
  const joinedGap = 256;
  const joinedPixels = 8192;

  function nameOfFrame(frame) {
    if (!frame) return 0;
    if (!frameNames.has(frame)) frameNames.set(frame, ++framesNamed);
    return frameNames.get(frame);
  }

  // Everything a sheet's tiles and layer depend on besides the pictures: the layout, the
  // background, the lines (where the layout has room for them) and which frame it is.
  function layerKey(design, frame, hasText) {
    return JSON.stringify([design.layout, design.background, hasText ? design.lines : [], nameOfFrame(frame)]);
  }

  // Limits drawing to everything but the slots.
  function clipOutSlots(g, slots) {
    const path = new Path2D();
    path.rect(0, 0, width, height);
    for (const s of slots) path.rect(s.x, s.y, s.w, s.h);
    g.clip(path, 'evenodd');
  }

  // The frame at the sheet's size (a frame is checked to be that size when it is stored).
  function sheetSized(frame) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').drawImage(frame, 0, 0, width, height);
    return canvas;
  }

  // Rectangles of whole blocks of `area` that cover every pixel at which `shows(index)` holds
  // (index into `pixels`, read from the sheet-sized picture). A row of blocks gives runs of
  // such blocks; a run joins the rectangle above it (or beside it in its row) when the pixels
  // that this adds cost less to copy than drawing one more piece would.
  function showingParts(pixels, area, shows) {
    const parts = [];
    let open = [];
    for (let top = area.y; top < area.y + area.h; top += block) {
      const bottom = Math.min(area.y + area.h, top + block);
      const next = [];
      for (const [left, right] of showingRuns(pixels, area, top, bottom, shows)) {
        const run = { left, right, top, bottom };
        const joined = [...next, ...open.filter((p) => !next.includes(p))].find((p) => joinable(p, run));
        if (!joined) next.push(run);
        else {
          joined.left = Math.min(joined.left, left);
          joined.right = Math.max(joined.right, right);
          joined.bottom = bottom;
          if (!next.includes(joined)) next.push(joined);
        }
      }
      parts.push(...open.filter((p) => !next.includes(p)));
      open = next;
    }
    parts.push(...open);
    return parts.map((p) => ({ x: p.left, y: p.top, w: p.right - p.left, h: p.bottom - p.top }));
  }

  const area = (p) => (p.right - p.left) * (p.bottom - p.top);

  function joinable(rectangle, run) {
    const union = {
      left: Math.min(rectangle.left, run.left),
      right: Math.max(rectangle.right, run.right),
      top: rectangle.top,
      bottom: run.bottom,
    };
    return area(union) - area(rectangle) - area(run) <= joinedPixels;
  }

  function showingRuns(pixels, area, top, bottom, shows) {
    const runs = [];
    for (let left = area.x; left < area.x + area.w; left += block) {
      const right = Math.min(area.x + area.w, left + block);
      if (!blockShows(pixels, left, right, top, bottom, shows)) continue;
      const last = runs[runs.length - 1];
      if (last && left - last[1] <= joinedGap) last[1] = right;
      else runs.push([left, right]);
    }
    return runs;
  }

  function blockShows(pixels, left, right, top, bottom, shows) {
    for (let y = top; y < bottom; y++) {
      for (let x = left, at = y * width + left; x < right; x++, at++) if (shows(at)) return true;
    }
    return false;
  }

  // Each part of `picture` (sheet-sized) as a picture of its own, with its place; an opaque
  // one (the layer) on opaque canvases, which are copied much faster.
  function piecesOf(picture, parts, opaque) {
    return parts.map((p) => {
      const piece = document.createElement('canvas');
      piece.width = p.w;
      piece.height = p.h;
      piece.getContext('2d', { alpha: !opaque }).drawImage(picture, p.x, p.y, p.w, p.h, 0, 0, p.w, p.h);
      return { picture: piece, x: p.x, y: p.y };
    });
  }

  function pixelsOf(picture) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d', { willReadFrequently: true });
    g.drawImage(picture, 0, 0);
    return new Uint32Array(g.getImageData(0, 0, width, height).data.buffer);
  }

  // The layer of a design, and for each slot (the panels' slots in turn) the frame's pieces
  // over it and the panels whose lines reach into it.
  function buildLayer(key, design, frame, layout, hasText) {
    const slots = layout.flatMap((panel) => panel.slots);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d');
    g.fillStyle = design.background;
    g.fillRect(0, 0, width, height);
    const background = pixelsOf(canvas)[0];
    const sheetFrame = frame ? sheetSized(frame) : null;
    g.save();
    clipOutSlots(g, slots);
    if (sheetFrame) g.drawImage(sheetFrame, 0, 0);
    const inked = layout.map((panel) => (hasText ? drawLines(g, design.lines, panel.text) : []));
    g.restore();
    const layerPixels = pixelsOf(canvas);
    const whole = { x: 0, y: 0, w: width, h: height };
    const under = piecesOf(canvas, showingParts(layerPixels, whole, (at) => layerPixels[at] !== background), true);
    const framePixels = sheetFrame ? new Uint8Array(pixelsOf(sheetFrame).buffer) : null;
    const overSlots = slots.map((slot) => ({
      frame: framePixels ? piecesOf(sheetFrame, showingParts(framePixels, slot, (at) => framePixels[at * 4 + 3] !== 0), false) : [],
      lines: layout.filter((panel, n) => inked[n].some((box) => overlaps(box, slot))),
    }));
    return { key, under, overSlots };
  }

  function layerFor(design, frame, layout, hasText) {
    const place = design === saved ? 'guests' : 'other';
    const key = layerKey(design, frame, hasText);
    if (!layers[place] || layers[place].key !== key) {
      const kept = Object.values(layers).find((l) => l && l.key === key);
      layers[place] = kept || buildLayer(key, design, frame, layout, hasText);
    }
    return layers[place];
  }

  function hasLayer(design, frame, hasText) {
    const key = layerKey(design, frame, hasText);
    return Object.values(layers).some((l) => l && l.key === key);
  }

  // Whether the lines' fonts are there, so that a layer drawn now has them.
  function fontsReady(lines) {
    if (!document.fonts || typeof document.fonts.check !== 'function') return true;
    return lines.every((l) => l.text === '' || document.fonts.check(fontFor(l, l.size), l.text));
  }

  // --- The tiles: each slot as the sheet shows it ---------------------------------------------

  // A tile is one slot of the sheet as drawn step by step: the background, the picture cropped
  // and scaled to the slot (if there is one), the frame's pieces over it and the lines whose
  // ink reaches in, in that order with the same values (drawn shifted by the slot's place, so
  // every pixel lands where it would on the sheet). The sheet is then the background round
  // the slots, the layer's pieces and the tiles copied whole. A tile is opaque, and kept on an
  // opaque canvas (`into`), which the sheet copies in about three quarters of the time one
  // that might be transparent takes; drawn there, the picture, the frame and the text give
  // the same bytes as on the sheet.
  function drawTile(into, picture, slot, design, over) {
    if (into.width !== slot.w || into.height !== slot.h) {
      into.width = slot.w;
      into.height = slot.h;
    }
    const g = into.getContext('2d');
    g.fillStyle = design.background;
    g.fillRect(0, 0, slot.w, slot.h);
    if (picture) g.drawImage(picture, 0, 0);
    if (!over) return into;
    for (const p of over.frame) g.drawImage(p.picture, p.x - slot.x, p.y - slot.y);
    if (over.lines.length > 0) {
      g.save();
      g.translate(-slot.x, -slot.y);
      for (const panel of over.lines) drawLines(g, design.lines, panel.text);
      g.restore();
    }
    return into;
  }

  // What a sheet's drawing depends on, from the options of `draw` and `prepare`: the design
  // and its frame (the saved ones unless given), the layout and whether there is text.
  function settled(options) {
    const design = options.design || saved;
    const frameGiven = Object.hasOwn(options, 'frame') ? options.frame : savedFrame;
    const frame = (design.frame && frameGiven) || null;
    const layout = panels(design.layout);
    const hasText = layout[0].text !== null && design.lines.some((l) => l.text !== '');
    return { design, frame, layout, hasText, layered: frame !== null || hasText, key: layerKey(design, frame, hasText) };
  }

  // The canvases of shot `i` of the series being taken, drawn over by the next series (whose
  // sheet is only composed once this one's is done): a new canvas costs more to make than
  // the scaling itself. The shot is scaled on an ordinary canvas, as on a new one (scaled
  // onto an opaque canvas, some pixels round differently); one tile a panel (the strips
  // have two).
  const readyShots = [];
  // The canvas `prepare` answered for a shot, and what it holds: the shot, the shot scaled to
  // the slot, and the finished tiles with the key of the design they were made for (none
  // when they could not be finished then).
  const madeReady = new WeakMap();

  function opaqueCanvas() {
    const canvas = document.createElement('canvas');
    canvas.getContext('2d', { alpha: false });
    return canvas;
  }

  function readyCanvases(i, tiles) {
    if (!readyShots[i]) readyShots[i] = { scaled: document.createElement('canvas'), tiles: [] };
    const ready = readyShots[i];
    while (ready.tiles.length < tiles) ready.tiles.push(opaqueCanvas());
    return ready;
  }

  // Empties a reused canvas of `slot`'s size, so that a picture scaled onto it is what a
  // new canvas would hold.
  function emptied(canvas, slot) {
    if (canvas.width !== slot.w || canvas.height !== slot.h) {
      canvas.width = slot.w;
      canvas.height = slot.h;
    } else canvas.getContext('2d').clearRect(0, 0, slot.w, slot.h);
    return canvas;
  }

  // Shot `i` made into the finished tiles of its slots for the design of `options` (as for
  // `draw`: the saved design and frame unless given), when it is taken: the guest waits for
  // the next shot meanwhile, so only the last shot's tiles are made before the review. A
  // shot of the slot's size on a sheet without frame or text (the classic sheet) is answered
  // as it is. The work is done now (read back), as a canvas would otherwise put its drawing
  // off until it is first used. Where the design's layer is not there yet and its fonts are
  // still loading, only the scaling is done now and the sheet finishes the tiles.
  function prepare(shot, i, options = {}) {
    const { design, frame, layout, hasText, layered, key } = settled(options);
    const slot = layout[0].slots[0];
    if (!shot || !shot.width || !shot.height || (!layered && shot.width === slot.w && shot.height === slot.h)) return shot;
    const ready = readyCanvases(i, layout.length);
    const scaled = shot.width === slot.w && shot.height === slot.h ? shot : slotSized(shot, slot, emptied(ready.scaled, slot));
    const finished = !layered || hasLayer(design, frame, hasText) || !hasText || fontsReady(design.lines);
    const layer = layered && finished ? layerFor(design, frame, layout, hasText) : null;
    const tiles = layout.map((panel, n) => {
      const tile = drawTile(ready.tiles[n], scaled, panel.slots[i], design, layer ? layer.overSlots[n * 3 + i] : null);
      tile.getContext('2d').getImageData(0, 0, 1, 1);
      return tile;
    });
    madeReady.set(tiles[0], { shot, scaled, tiles, key: finished ? key : null });
    return tiles[0];
  }

  // The tiles a sheet draws for picture `i`, made now where `prepare` did not make them for
  // this design: from the scaled shot where it has this layout's size, else from the shot
  // (without a picture, the frame and the text still lie over the slot's background).
  // Answers whether they are finished tiles, which are opaque; without frame and text the
  // picture itself is put on the background.
  const drawnTiles = [];

  function tilesOf(picture, i, sheet, layer) {
    const ready = madeReady.get(picture);
    if (ready && ready.key === sheet.key) return { tiles: ready.tiles, opaque: true };
    const slot = sheet.layout[0].slots[0];
    const sized = ready && ready.scaled.width === slot.w && ready.scaled.height === slot.h ? ready.scaled : slotSized(ready ? ready.shot : picture, slot);
    if (!sheet.layered) return { tiles: sized ? sheet.layout.map(() => sized) : [], opaque: false };
    const tiles = sheet.layout.map((panel, n) => {
      const at = n * 3 + i;
      drawnTiles[at] = drawnTiles[at] || opaqueCanvas();
      return drawTile(drawnTiles[at], sized, panel.slots[i], sheet.design, layer.overSlots[at]);
    });
    return { tiles, opaque: true };
  }

  // Rectangles that cover the sheet except the slots of `layout`: bands between the slots'
  // edges, each split where slots cross it, joined with the band above where they line up.
  const outsides = new Map();

  function outsideSlots(layout) {
    const slots = layout.flatMap((panel) => panel.slots);
    const key = JSON.stringify(slots);
    if (outsides.has(key)) return outsides.get(key);
    const edges = [...new Set([0, height, ...slots.flatMap((s) => [s.y, s.y + s.h])])].sort((a, b) => a - b);
    const rectangles = [];
    let above = [];
    for (let k = 0; k + 1 < edges.length; k++) {
      const [top, bottom] = [edges[k], edges[k + 1]];
      const crossing = slots.filter((s) => s.y < bottom && s.y + s.h > top).sort((a, b) => a.x - b.x);
      const gaps = [];
      let x = 0;
      for (const s of crossing) {
        if (s.x > x) gaps.push([x, s.x]);
        x = Math.max(x, s.x + s.w);
      }
      if (x < width) gaps.push([x, width]);
      const next = gaps.map(([left, right]) => {
        const joined = above.find((r) => r.x === left && r.x + r.w === right);
        if (joined) {
          joined.h = bottom - joined.y;
          return joined;
        }
        const made = { x: left, y: top, w: right - left, h: bottom - top };
        rectangles.push(made);
        return made;
      });
      above = next;
    }
    outsides.set(key, rectangles);
    return rectangles;
  }

  // The drawing of `canvas`, made anew at the sheet's size when the sheet's background covers
  // all of it (`whole`), as the plain sheet always was: Chromium then clears it to the
  // background in one pass. Around finished tiles, whose opaque pixels cover the slots, the
  // background only goes round them, and a canvas that has the sheet's size is drawn over as
  // it is: every pixel gets an opaque value, so nothing of what was there shows, and it is
  // not first cleared in full (which costs the designed sheet about a quarter of its time).
  // Its drawing state that changes pixels is then set as a new canvas has it.
  function sheetCanvas(canvas, whole) {
    if (whole || canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      return canvas.getContext('2d');
    }
    const g = canvas.getContext('2d');
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.globalAlpha = 1;
    g.globalCompositeOperation = 'source-over';
    g.filter = 'none';
    g.shadowColor = 'rgba(0, 0, 0, 0)';
    g.imageSmoothingEnabled = true;
    g.imageSmoothingQuality = 'low';
    return g;
  }

  // Draws the sheet of `pictures` (three canvases or images, at any size, or as `prepare`
  // made them) on `canvas` (made 1200 x 1800). `options.design` and `options.frame` default
  // to the saved design and its frame; `options.id` is the series id that the share code
  // links to.
  async function draw(canvas, pictures, options = {}) {
    const sheet = settled(options);
    const { design, frame, layout, hasText, layered } = sheet;
    const fontsWanted = hasText && !hasLayer(design, frame, hasText);
    const [code] = await Promise.all([shareCodePicture(design, options.id), fontsWanted ? loadFonts(design.lines) : null]);
    // A plain sheet (no frame, no text) is its background and the pictures: nothing to keep.
    const layer = layered ? layerFor(design, frame, layout, hasText) : null;
    const placed = [0, 1, 2].map((i) => tilesOf(pictures[i], i, sheet, layer));
    // Finished tiles cover their slots with opaque pixels: the background is only needed
    // round them.
    const roundTiles = placed.every((p) => p.opaque);
    const g = sheetCanvas(canvas, !roundTiles);
    g.fillStyle = design.background;
    if (roundTiles) for (const r of outsideSlots(layout)) g.fillRect(r.x, r.y, r.w, r.h);
    else g.fillRect(0, 0, width, height);
    if (layer) for (const p of layer.under) g.drawImage(p.picture, p.x, p.y);
    // A tile is copied whole: naming the part of a picture to draw, even all of it, takes a
    // much slower way.
    placed.forEach(({ tiles }, i) => tiles.forEach((tile, n) => g.drawImage(tile, layout[n].slots[i].x, layout[n].slots[i].y)));
    if (code) {
      for (const panel of layout) drawCode(g, code, codeSquare(panel, design.sharePlace, code.modules));
    }
  }

  // --- Where the design lives -------------------------------------------------------------------

  let saved = plainDesign();
  let savedFrame = null;

  function requestResult(request) {
    return new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  }

  async function frameStore(mode) {
    const open = indexedDB.open(frameDatabase, 1);
    open.onupgradeneeded = () => open.result.createObjectStore('frame');
    const db = await requestResult(open);
    return { db, store: db.transaction('frame', mode).objectStore('frame') };
  }

  async function localFrame() {
    const { db, store } = await frameStore('readonly');
    try {
      return await requestResult(store.get('frame'));
    } finally {
      db.close();
    }
  }

  async function keepLocalFrame(blob) {
    const { db, store } = await frameStore('readwrite');
    try {
      if (blob) await requestResult(store.put(blob, 'frame'));
      else await requestResult(store.delete('frame'));
    } finally {
      db.close();
    }
  }

  function headers(type) {
    return { 'Content-Type': type, 'X-Y4-Token': token() };
  }

  async function answerText(answer, fallback) {
    const text = (await answer.text().catch(() => '')).trim();
    return text || fallback;
  }

  async function pictureOf(blob) {
    return blob ? createImageBitmap(blob) : null;
  }

  async function loadSaved() {
    let design = null;
    let frameBlob = null;
    try {
      if (native) {
        const answer = await fetch('/api/sheet/design');
        design = answer.ok ? await answer.json() : null;
        if (valid(design) && design.frame) {
          const frameAnswer = await fetch('/api/sheet/frame');
          frameBlob = frameAnswer.ok ? await frameAnswer.blob() : null;
        }
      } else {
        design = JSON.parse(localStorage.getItem(designKey) || 'null');
        if (valid(design) && design.frame) frameBlob = await localFrame();
      }
    } catch (error) {
      design = null;
    }
    saved = valid(design) ? copy(design) : plainDesign();
    try {
      savedFrame = await pictureOf(frameBlob);
    } catch (error) {
      savedFrame = null;
    }
    if (!savedFrame) saved.frame = false;
  }

  const loaded = loadSaved();

  // Stores `design` as the guests' design; answers null or the Swedish reason it failed.
  async function storeDesign(design) {
    if (!native) {
      try {
        localStorage.setItem(designKey, JSON.stringify(design));
        return null;
      } catch (error) {
        return texts.notSaved;
      }
    }
    try {
      const answer = await fetch('/api/sheet/design', { method: 'POST', headers: headers('application/json'), body: JSON.stringify(design) });
      return answer.ok ? null : await answerText(answer, texts.notSaved);
    } catch (error) {
      return texts.notSaved;
    }
  }

  // The browser's own check of a frame on the website, with the service's texts.
  async function checkLocally(file) {
    if (file.size > frameByteLimit) return texts.tooLarge;
    const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (!signature.every((b, i) => head[i] === b)) return texts.notPng;
    let picture;
    try {
      picture = await createImageBitmap(file);
    } catch (error) {
      return texts.damaged;
    }
    if (picture.width !== width || picture.height !== height) return texts.wrongSize;
    const probe = document.createElement('canvas');
    probe.width = width;
    probe.height = height;
    const g = probe.getContext('2d', { willReadFrequently: true });
    g.drawImage(picture, 0, 0);
    const pixels = g.getImageData(0, 0, width, height).data;
    for (let at = 3; at < pixels.length; at += 4) if (pixels[at] !== 255) return null;
    return texts.opaque;
  }

  // Stores `file` as the frame; answers null or the Swedish reason it failed.
  async function storeFrame(file) {
    if (!native) {
      const refused = await checkLocally(file);
      if (refused) return refused;
      try {
        await keepLocalFrame(file);
        localStorage.setItem(designKey, JSON.stringify({ ...copy(saved), frame: true }));
      } catch (error) {
        return texts.frameNotSaved;
      }
      return null;
    }
    try {
      const answer = await fetch('/api/sheet/frame', { method: 'POST', headers: headers('image/png'), body: file });
      return answer.ok ? null : await answerText(answer, texts.frameNotSaved);
    } catch (error) {
      return texts.frameNotSaved;
    }
  }

  async function removeFrame() {
    if (!native) {
      try {
        await keepLocalFrame(null);
        localStorage.setItem(designKey, JSON.stringify({ ...copy(saved), frame: false }));
      } catch (error) {
        return texts.frameNotRemoved;
      }
      return null;
    }
    try {
      const answer = await fetch('/api/sheet/frame-removal', { method: 'POST', headers: headers('application/json'), body: '{}' });
      return answer.ok ? null : await answerText(answer, texts.frameNotRemoved);
    } catch (error) {
      return texts.frameNotRemoved;
    }
  }

  // --- The editor in the settings tab -----------------------------------------------------------

  const editor = buildEditor();

  function element(tag, attributes = {}, text = '') {
    const node = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    if (text) node.textContent = text;
    return node;
  }

  function select(id, options) {
    const node = element('select', { id });
    for (const [value, label] of options) node.append(element('option', { value }, label));
    return node;
  }

  function labelled(text, control) {
    const label = element('label', { for: control.id }, text);
    return [label, control];
  }

  function buildEditor() {
    const grid = document.querySelector('#panel .settings-grid');
    if (!grid) return null;
    const fieldset = element('fieldset', { id: 'sheetDesign' });
    fieldset.append(element('legend', {}, 'Bildkarta'));

    const preview = element('canvas', { id: 'sheetPreview', width: String(width), height: String(height), role: 'img', 'aria-label': 'Förhandsvisning av bildkartan' });
    const previewNote = element('small', { id: 'sheetPreviewNote' });
    const layout = select('sheetLayout', layouts);
    const background = element('input', { id: 'sheetBackground', type: 'color' });
    fieldset.append(preview, previewNote, ...labelled('Layout', layout), ...labelled('Bakgrundsfärg', background));

    const lines = [];
    for (let n = 1; n <= maxLines; n++) {
      const group = element('div', { class: 'sheet-line', role: 'group', 'aria-labelledby': `sheetLine${n}Heading` });
      group.append(element('span', { id: `sheetLine${n}Heading`, class: 'sheet-line-heading' }, n === 1 ? 'Textrad 1 (till exempel evenemanget)' : 'Textrad 2 (till exempel datumet)'));
      const text = element('input', { id: `sheetLine${n}Text`, type: 'text', maxlength: String(maxLineCharacters), autocomplete: 'off' });
      const font = select(`sheetLine${n}Font`, Object.entries(fonts).map(([key, f]) => [key, f.label]));
      const size = element('input', { id: `sheetLine${n}Size`, type: 'number', min: String(minLineSize), max: String(maxLineSize), step: '1' });
      const color = element('input', { id: `sheetLine${n}Color`, type: 'color' });
      const place = select(`sheetLine${n}Place`, linePlaces);
      group.append(...labelled('Text', text), ...labelled('Typsnitt', font), ...labelled('Storlek (pixlar)', size), ...labelled('Färg', color), ...labelled('Plats', place));
      fieldset.append(group);
      lines.push({ text, font, size, color, place });
    }
    const textNote = element('small', { id: 'sheetTextNote' });
    fieldset.append(textNote);

    const frameFile = element('input', { id: 'sheetFrameFile', type: 'file', accept: 'image/png' });
    const frameShown = element('input', { id: 'sheetFrame', type: 'checkbox' });
    const frameRemove = element('button', { id: 'sheetFrameRemove', type: 'button' }, 'Ta bort ramen');
    const frameLabel = element('label', { class: 'check' });
    frameLabel.append(frameShown, 'Rita ramen över bilderna');
    const frameActions = element('div', { class: 'field-actions' });
    frameActions.append(frameRemove);
    fieldset.append(...labelled('Ram (PNG, 1200 × 1800 pixlar med genomskinlighet)', frameFile), frameLabel, frameActions);

    const shareCode = element('input', { id: 'sheetShareCode', type: 'checkbox' });
    const shareLabel = element('label', { class: 'check' });
    shareLabel.append(shareCode, 'Skriv ut delningskoden');
    const sharePlace = select('sheetSharePlace', sharePlaces);
    fieldset.append(shareLabel, ...labelled('Delningskodens plats', sharePlace));

    const save = element('button', { id: 'sheetSave', type: 'button', class: 'primary' }, 'Spara bildkartan');
    const actions = element('div', { class: 'field-actions' });
    actions.append(save);
    const state = element('small', { id: 'sheetState', role: 'status' });
    fieldset.append(actions, state);
    grid.append(fieldset);
    return { fieldset, preview, previewNote, layout, background, lines, textNote, frameFile, frameShown, frameRemove, shareCode, sharePlace, save, state };
  }

  let draft = plainDesign();
  let pictures = [];
  let drawing = Promise.resolve();
  let redrawWanted = false;
  let busy = false;

  function showDraft() {
    if (!editor) return;
    editor.layout.value = draft.layout;
    editor.background.value = draft.background;
    editor.lines.forEach((fields, i) => {
      const line = draft.lines[i] || { text: '', font: i === 0 ? 'lilita' : 'sourceSemibold', size: i === 0 ? 88 : 48, color: '#360034', place: 'middle' };
      fields.text.value = line.text;
      fields.font.value = line.font;
      fields.size.value = String(line.size);
      fields.color.value = line.color;
      fields.place.value = line.place;
    });
    editor.frameShown.checked = draft.frame;
    editor.shareCode.checked = draft.shareCode;
    editor.sharePlace.value = draft.sharePlace;
    updateControls();
  }

  // The design as the editor's fields say; lines without text are left out.
  function readDraft() {
    const lines = [];
    for (const fields of editor.lines) {
      const size = Math.round(Number(fields.size.value));
      const line = {
        text: fields.text.value.replace(/[\u0000-\u001f\u007f]/g, ''),
        font: fields.font.value,
        size: Number.isFinite(size) ? Math.min(maxLineSize, Math.max(minLineSize, size)) : 48,
        color: fields.color.value.toLowerCase(),
        place: fields.place.value,
      };
      if (line.text !== '') lines.push(line);
    }
    return {
      layout: editor.layout.value,
      background: editor.background.value.toLowerCase(),
      lines,
      frame: editor.frameShown.checked && savedFrame !== null,
      shareCode: editor.shareCode.checked,
      sharePlace: editor.sharePlace.value,
    };
  }

  function changed() {
    return JSON.stringify(draft) !== JSON.stringify(saved);
  }

  function updateControls() {
    if (!editor) return;
    editor.frameShown.disabled = savedFrame === null || busy;
    editor.frameRemove.disabled = savedFrame === null || busy;
    editor.frameFile.disabled = busy;
    editor.save.disabled = busy || !changed();
    editor.sharePlace.disabled = !draft.shareCode;
    editor.textNote.textContent = draft.layout === 'classic' && draft.lines.length > 0 ? texts.noTextPlace : '';
  }

  // Draws the preview again; changes made while it draws are drawn once it has finished.
  function redraw() {
    if (!editor) return drawing;
    if (redrawWanted) return drawing;
    redrawWanted = true;
    drawing = drawing.then(async () => {
      redrawWanted = false;
      await draw(editor.preview, pictures, { design: draft, frame: savedFrame, id: previewId }).catch(() => {});
      editor.preview.dataset.drawn = JSON.stringify(draft);
    });
    return drawing;
  }

  function edited() {
    draft = readDraft();
    updateControls();
    editor.state.textContent = changed() ? texts.unsaved : '';
    redraw();
  }

  async function samplePictures() {
    return [0, 1, 2].map((i) => {
      const canvas = document.createElement('canvas');
      window.Y4Demo.draw(canvas, i);
      return canvas;
    });
  }

  // The latest stored series' three pictures, or the test subject's when there is none.
  async function loadPreviewPictures() {
    let blobs = null;
    try {
      blobs = window.Y4Gallery && typeof window.Y4Gallery.latestShots === 'function' ? await window.Y4Gallery.latestShots() : null;
    } catch (error) {
      blobs = null;
    }
    let latest = null;
    if (Array.isArray(blobs) && blobs.length === 3) {
      try {
        latest = await Promise.all(blobs.map((b) => createImageBitmap(b)));
      } catch (error) {
        latest = null;
      }
    }
    pictures = latest || (await samplePictures());
    editor.previewNote.textContent = latest ? texts.latest : texts.sample;
    editor.preview.dataset.pictures = latest ? 'latest' : 'sample';
    await redraw();
  }

  async function withBusy(work) {
    if (busy) return;
    busy = true;
    updateControls();
    try {
      await work();
    } finally {
      busy = false;
      updateControls();
    }
  }

  async function saveDraft() {
    await withBusy(async () => {
      const design = copy(draft);
      const refused = await storeDesign(design);
      if (refused) {
        editor.state.textContent = refused;
        return;
      }
      saved = design;
      editor.state.textContent = texts.saved;
    });
  }

  async function frameChosen() {
    const file = editor.frameFile.files && editor.frameFile.files[0];
    if (!file) return;
    await withBusy(async () => {
      const refused = await storeFrame(file);
      editor.frameFile.value = '';
      if (refused) {
        editor.state.textContent = refused;
        return;
      }
      try {
        savedFrame = await createImageBitmap(file);
      } catch (error) {
        savedFrame = null;
      }
      saved = { ...copy(saved), frame: savedFrame !== null };
      editor.frameShown.checked = true;
      draft = readDraft();
      editor.state.textContent = texts.frameSaved;
    });
    redraw();
  }

  async function frameRemoved() {
    await withBusy(async () => {
      const refused = await removeFrame();
      if (refused) {
        editor.state.textContent = refused;
        return;
      }
      savedFrame = null;
      saved = { ...copy(saved), frame: false };
      editor.frameShown.checked = false;
      draft = readDraft();
      editor.state.textContent = texts.frameRemoved;
    });
    redraw();
  }

  if (editor) {
    for (const control of [editor.layout, editor.background, editor.frameShown, editor.shareCode, editor.sharePlace, ...editor.lines.flatMap((l) => Object.values(l))]) {
      control.addEventListener('input', edited);
      control.addEventListener('change', edited);
    }
    editor.save.addEventListener('click', saveDraft);
    editor.frameFile.addEventListener('change', frameChosen);
    editor.frameRemove.addEventListener('click', frameRemoved);
    // Each visit to the settings tab shows the newest series in the preview.
    let lastTab = document.body.dataset.tab;
    new MutationObserver(() => {
      const tab = document.body.dataset.tab;
      if (tab === 'settings' && lastTab !== 'settings') loadPreviewPictures();
      lastTab = tab;
    }).observe(document.body, { attributes: true, attributeFilter: ['data-tab'] });
    loaded.then(() => {
      draft = copy(saved);
      showDraft();
      return loadPreviewPictures();
    });
  }

  // Whether `design` (with `frame`, the picture it may draw) gives the plain sheet: the three
  // pictures on white, with no frame and no share code (the classic layout has no text).
  function plainSheet(design, frame) {
    return design.layout === 'classic' && design.background === '#ffffff' && !(design.frame && frame) && !design.shareCode;
  }

  return {
    // Composes the guest's sheet of the three shots with the saved design; `id` is the series'.
    // Answers whether that design gave the plain sheet (`plain`).
    async compose(canvas, shots, id) {
      await loaded;
      const [design, frame] = [saved, savedFrame];
      await draw(canvas, shots, { id, design, frame });
      return { plain: plainSheet(design, frame) };
    },
    draw,
    prepare,
    panels,
    valid,
    plainDesign,
    loaded: () => loaded,
    saved: () => copy(saved),
    preview: () => redraw(),
  };
})();
