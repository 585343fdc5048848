// The light scenes: what the studio lights show at every moment (idle light, photo light, the
// colour show, a blackout or the operator's pick), its preview on the page, and the lighting
// controls of the settings panel. Commands go out through window.Y4Lights.
'use strict';
window.Y4Scenes = (() => {
  'use strict';
  const storageKey = 'y4-light-scenes-v2';
  const showHues = [332, 273, 220, 174, 42, 12];
  const colourMs = 1800;
  const names = { idle: 'Vänteljus', photo: 'Fotoljus' };
  const modes = ['white', 'color', 'off'];
  const photoWhite = { mode: 'white', brightness: 100, kelvin: 5600, hue: 0, saturation: 0 };
  const blackoutScene = { mode: 'off', brightness: 0, kelvin: 5600, hue: 0, saturation: 0 };
  const numbers = {
    brightness: { min: 0, max: 100, step: 1 },
    kelvin: { min: 2500, max: 10000, step: 100 },
    hue: { min: 0, max: 359, step: 1 },
    saturation: { min: 0, max: 100, step: 1 },
  };
  const controls = {
    level: { key: 'brightness', unit: '%' },
    temp: { key: 'kelvin', unit: 'K' },
    hue: { key: 'hue', unit: '°' },
    saturation: { key: 'saturation', unit: '%' },
  };
  const native = window.Y4Runtime.native;
  const lights = window.Y4Lights;
  const byId = (id) => document.getElementById(id);

  // ---- Settings ----

  function readStorage(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  }

  function storedSettings() {
    try {
      const value = JSON.parse(readStorage(storageKey) || 'null');
      return value && typeof value === 'object' ? value : {};
    } catch (error) {
      return {};
    }
  }

  function present(value) {
    return value !== undefined && value !== null && value !== '';
  }

  // A number rounded onto its control's steps and held to its range; unreadable gives `fallback`.
  function limited(value, key, fallback) {
    const range = numbers[key];
    const number = present(value) ? Number(value) : NaN;
    if (!Number.isFinite(number)) return fallback;
    const stepped = Math.round(number / range.step) * range.step;
    return Math.min(range.max, Math.max(range.min, stepped));
  }

  // Older pages kept single values under their own keys; they count only where the scene lacks one.
  function readScene(stored, fallback) {
    const source = stored && typeof stored === 'object' ? stored : {};
    const pick = (key) => (present(source[key]) ? source[key] : fallback[key]);
    return {
      mode: modes.includes(source.mode) ? source.mode : 'white',
      brightness: limited(pick('brightness'), 'brightness', fallback.brightness),
      kelvin: limited(pick('kelvin'), 'kelvin', fallback.kelvin),
      hue: limited(pick('hue'), 'hue', fallback.hue),
      saturation: limited(pick('saturation'), 'saturation', fallback.saturation),
    };
  }

  function legacyNumber(key, fallback) {
    const value = readStorage(key);
    return present(value) ? limited(value, key === 'y4-temp' ? 'kelvin' : 'brightness', fallback) : fallback;
  }

  function readSettings() {
    const stored = storedSettings();
    const kelvin = legacyNumber('y4-temp', 5000);
    const idle = { mode: 'white', brightness: legacyNumber('y4-idle', 20), kelvin, hue: 285, saturation: 100 };
    const photo = { mode: 'white', brightness: legacyNumber('y4-level', 65), kelvin, hue: 285, saturation: 100 };
    return {
      idle: readScene(stored.idle, idle),
      photo: readScene(stored.photo, photo),
      program: stored.program === 'custom' || stored.program === 'show' ? stored.program : 'show',
      automatic: typeof stored.automatic === 'boolean' ? stored.automatic : readStorage('y4-scene') !== 'false',
      blackout: typeof stored.blackout === 'boolean' ? stored.blackout : false,
      manual: stored.manual === 'photo' || stored.manual === 'idle' ? stored.manual : 'idle',
    };
  }

  const settings = readSettings();

  function saveSettings() {
    try {
      localStorage.setItem(storageKey, JSON.stringify(settings));
    } catch (error) {
      // Without local storage the scenes last until the page closes.
    }
    const preferences = window.Y4Preferences;
    if (preferences && typeof preferences.save === 'function') preferences.save();
  }

  // ---- Running state and the output scene ----

  let takingPhoto = false;
  let override = '';
  let applies = 0;
  let hueIndex = 0;
  let colourTimer = null;

  function showActive() {
    return settings.automatic && settings.program === 'show' && !override && !settings.blackout;
  }

  function selectedName() {
    if (override) return override;
    if (settings.automatic) return takingPhoto ? 'photo' : 'idle';
    return settings.manual;
  }

  function outputScene() {
    if (settings.blackout) return { ...blackoutScene };
    if (showActive()) {
      if (takingPhoto) return { ...photoWhite };
      return { mode: 'color', brightness: 40, kelvin: 5600, hue: showHues[hueIndex], saturation: 90 };
    }
    const scene = { ...settings[selectedName()] };
    if (scene.mode === 'off') scene.brightness = 0;
    return scene;
  }

  function setLightState(message) {
    const line = byId('lightState');
    if (line) line.textContent = message;
  }

  function anyConnected() {
    return Boolean(lights) && lights.list().some((light) => light.connected);
  }

  // In the Windows app the colours change only while a light can show them; the website keeps
  // cycling so that its preview shows the program.
  function armColourCycle() {
    clearTimeout(colourTimer);
    colourTimer = null;
    if (!showActive() || takingPhoto) return;
    if (native && !anyConnected()) return;
    colourTimer = setTimeout(() => {
      colourTimer = null;
      hueIndex = (hueIndex + 1) % showHues.length;
      apply();
    }, colourMs);
  }

  function refreshLabels() {
    const blackout = byId('blackout');
    if (blackout) {
      blackout.textContent = settings.blackout ? 'Tänd igen' : 'Släck alla';
      blackout.setAttribute('aria-pressed', String(settings.blackout));
    }
    const send = byId('send');
    if (send) send.disabled = settings.blackout;
    const active = byId('activeLight');
    if (!active) return;
    if (settings.blackout) active.textContent = 'Släckt tills du trycker på Tänd igen.';
    else if (showActive()) {
      active.textContent = takingPhoto ? 'Vitt fotoljus, 100 % vid 5 600 K.' : 'Växlande färger, 40 % ljusstyrka.';
    } else active.textContent = `${names[selectedName()]} är aktivt.`;
  }

  function sendStatus(result) {
    const { sent, total } = result;
    if (sent === total) return `Ljuskontroll skickad till ${total} av ${total}.`;
    return `Överföring till ${sent} av ${total} lyckades. Kontrollera lamporna.`;
  }

  // Shows and sends the scene that applies now. The promise settles when the lights answered;
  // a failure is shown, not passed on.
  function apply(fromAdmin = false) {
    applies += 1;
    const count = applies;
    refreshLabels();
    armColourCycle();
    const scene = outputScene();
    window.Y4Runtime.previewLight(scene);
    if (!lights) return Promise.resolve();
    return lights.send(scene, fromAdmin).then(
      (result) => {
        if (count === applies && result && result.total !== 0) setLightState(sendStatus(result));
      },
      (error) => {
        if (count === applies) setLightState(error.message);
      },
    );
  }

  // ---- Light list ----

  function drawList() {
    if (!lights) return;
    const items = lights.list();
    if (!items.some((light) => light.connected) || !colourTimer) armColourCycle();
    const connected = items.filter((light) => light.connected).length;
    byId('devicesState').textContent =
      items.length === 0 ? 'Inga lampor anslutna.' : `${connected} av ${items.length} lampor anslutna.`;
    const list = byId('lights');
    list.replaceChildren(
      ...items.map((light) => {
        const item = document.createElement('li');
        const label = document.createElement('span');
        label.textContent = `${light.name} · ${light.connected ? 'ansluten' : 'frånkopplad'}`;
        const forget = document.createElement('button');
        forget.type = 'button';
        forget.className = 'forget';
        forget.textContent = 'Glöm';
        forget.setAttribute('aria-label', `Glöm ${light.name}`);
        forget.addEventListener('click', () => {
          lights.remove(light.id).then(drawList, (error) => setLightState(error.message));
        });
        item.append(label, forget);
        return item;
      }),
    );
  }

  // ---- Scene editor ----

  function editedName() {
    return byId('preset').value === 'photo' ? 'photo' : 'idle';
  }

  function hsvToHex(hue, saturation) {
    const s = saturation / 100;
    const channel = (n) => {
      const k = (n + hue / 60) % 6;
      return 1 - s * Math.max(0, Math.min(k, 4 - k, 1));
    };
    const hex = (value) => Math.round(value * 255).toString(16).padStart(2, '0');
    return `#${hex(channel(5))}${hex(channel(3))}${hex(channel(1))}`;
  }

  // Hue and saturation of a #rrggbb colour; the value (lightness) is left out. A grey has no hue.
  function hexToHueSaturation(text) {
    const match = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
    if (!match) return null;
    const [r, g, b] = match.slice(1).map((part) => parseInt(part, 16) / 255);
    const max = Math.max(r, g, b);
    const spread = max - Math.min(r, g, b);
    const saturation = max === 0 ? 0 : (spread / max) * 100;
    if (spread === 0) return { hue: null, saturation };
    let hue;
    if (max === r) hue = ((g - b) / spread) % 6;
    else if (max === g) hue = (b - r) / spread + 2;
    else hue = (r - g) / spread + 4;
    hue *= 60;
    if (hue < 0) hue += 360;
    return { hue, saturation };
  }

  function formatted(value, unit) {
    const number = value.toLocaleString('sv-SE');
    return unit === '°' ? `${number}${unit}` : `${number} ${unit}`;
  }

  function showEditor() {
    const scene = settings[editedName()];
    byId('mode').value = scene.mode;
    byId('colorPick').value = hsvToHex(scene.hue, scene.saturation);
    byId('brightnessField').hidden = scene.mode === 'off';
    byId('temperatureField').hidden = scene.mode !== 'white';
    byId('colorFields').hidden = scene.mode !== 'color';
    for (const [id, control] of Object.entries(controls)) {
      byId(id).value = String(scene[control.key]);
      byId(`${id}Out`).textContent = formatted(scene[control.key], control.unit);
    }
  }

  function editScene(change) {
    change(settings[editedName()]);
    saveSettings();
    showEditor();
  }

  function bindEditor() {
    byId('preset').addEventListener('change', showEditor);
    byId('mode').addEventListener('change', (event) => {
      const mode = modes.includes(event.target.value) ? event.target.value : 'white';
      editScene((scene) => (scene.mode = mode));
    });
    for (const [id, control] of Object.entries(controls)) {
      byId(id).addEventListener('input', (event) => {
        const range = numbers[control.key];
        editScene((scene) => (scene[control.key] = limited(event.target.value, control.key, range.min)));
      });
    }
    byId('colorPick').addEventListener('input', (event) => {
      const colour = hexToHueSaturation(event.target.value);
      if (!colour) return;
      editScene((scene) => {
        // 359.6° rounds to 360°, which is red again: 0°.
        if (colour.hue !== null) scene.hue = limited(Math.round(colour.hue) % 360, 'hue', 0);
        scene.saturation = limited(colour.saturation, 'saturation', 0);
      });
    });
    byId('send').addEventListener('click', () => {
      if (settings.blackout) return;
      settings.manual = editedName();
      override = settings.automatic ? editedName() : '';
      saveSettings();
      apply(true);
    });
    const program = byId('lightProgram');
    if (program) {
      program.addEventListener('change', () => {
        settings.program = program.value === 'custom' ? 'custom' : 'show';
        override = '';
        saveSettings();
        apply(true);
      });
    }
    byId('scene').addEventListener('change', (event) => {
      settings.manual = selectedName();
      settings.automatic = event.target.checked;
      override = '';
      saveSettings();
      apply(true);
    });
    byId('blackout').addEventListener('click', () => {
      settings.blackout = !settings.blackout;
      saveSettings();
      apply(true);
    });
  }

  // ---- Adding lights ----

  let addUnavailable = false;

  function fillDiscovered(found) {
    const select = byId('discovered');
    select.replaceChildren(
      ...found.map((light) => {
        const option = document.createElement('option');
        option.textContent = light.name;
        option.value = light.id;
        return option;
      }),
    );
    byId('devicePicker').hidden = found.length === 0;
  }

  async function addLight() {
    if (lights.transport() !== 'browser') {
      setLightState('Söker efter ljusstavar…');
      const found = await lights.scan();
      if (Array.isArray(found)) {
        fillDiscovered(found);
        setLightState(
          found.length === 0
            ? 'Inga ljusstavar hittades. Slå på staven och sök igen.'
            : 'Välj den ljusstav du vill ansluta.',
        );
        return;
      }
      // The device chooser opens only in direct answer to a click.
      setLightState('Tryck på Anslut lampa igen för att öppna enhetsväljaren.');
      return;
    }
    await lights.add('', byId('lampModel').value);
    drawList();
  }

  async function busy(button, work) {
    button.disabled = true;
    try {
      await work();
    } catch (error) {
      setLightState(error.message);
    } finally {
      button.disabled = button.id === 'add' && addUnavailable;
    }
  }

  function bindAdding() {
    const add = byId('add');
    add.addEventListener('click', () => busy(add, addLight));
    const connect = byId('connectDevice');
    connect.addEventListener('click', () =>
      busy(connect, async () => {
        await lights.add(byId('discovered').value, byId('lampModel').value);
        byId('devicePicker').hidden = true;
        drawList();
      }),
    );
  }

  // ---- Photo phases ----

  function phase(taking) {
    if (takingPhoto === taking) return undefined;
    takingPhoto = taking;
    if (!settings.automatic) return undefined;
    override = '';
    if (settings.blackout) return undefined;
    return apply();
  }

  // ---- Start-up ----

  async function startLights() {
    try {
      const restored = await lights.restore();
      drawList();
      if (!native && !navigator.bluetooth) {
        addUnavailable = true;
        byId('add').disabled = true;
        setLightState(
          'Ljusprogrammet kan förhandsvisas här. Fysisk Bluetooth-styrning kräver en kompatibel webbläsare eller Windows-appen.',
        );
      } else if (!restored.supported && restored.remembered.length > 0) {
        setLightState('Välj Anslut lampa vid varje start i den här webbläsaren.');
      }
    } catch (error) {
      setLightState(error.message);
    }
  }

  function start() {
    apply();
    if (lights) startLights();
  }

  showEditor();
  refreshLabels();
  if (byId('lightProgram')) byId('lightProgram').value = settings.program;
  byId('scene').checked = settings.automatic;
  bindEditor();
  if (lights) {
    bindAdding();
    window.addEventListener('y4lights', drawList);
    drawList();
  } else {
    addUnavailable = true;
    byId('add').disabled = true;
    byId('devicesState').textContent = 'Ljusmodulen kunde inte starta.';
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();

  return {
    beginPhoto: () => phase(true),
    endPhoto: () => phase(false),
    settings: () => ({ ...settings }),
  };
})();
