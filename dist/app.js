// The guest's booth: the camera, the three shots with their countdowns, the review, the print
// sheet and what can be done with it (save, print, hand to the gallery), and the camera and
// printer groups of the settings tab.
'use strict';
window.Y4Capture = (() => {
  'use strict';
  const native = window.Y4Runtime.native;
  const token = window.Y4Runtime.token;
  const byId = (id) => document.getElementById(id);

  const body = document.body;
  const video = byId('video');
  const cover = byId('cover');
  const count = byId('count');
  const shotProgress = byId('shotProgress');
  const review = byId('review');
  const viewfinder = byId('viewfinder');
  const shots = [byId('shot1'), byId('shot2'), byId('shot3')];
  const sheet = byId('photo');
  const reviewSheet = byId('reviewSheet');
  const reviewSheetPicture = byId('reviewSheetPicture');
  const snap = byId('snap');
  const printButton = byId('print');
  const saveButton = byId('save');
  const statusLine = byId('status');
  const cam = byId('cam');
  const refreshCam = byId('refreshCam');
  const cameraState = byId('cameraState');
  const queue = byId('queue');
  const refreshPrint = byId('refreshPrint');
  const testPrint = byId('testPrint');
  const auto = byId('auto');
  const printState = byId('printState');
  const demoSource = byId('demoCamera');
  const testSubject = byId('test-subject');

  const shotWidth = 1008;
  const shotHeight = 567;
  const jpegQuality = 0.95;
  const countdownStepMs = 1000;
  const photoLightWaitMs = 350;
  const downloadLifetimeMs = 60000;

  const texts = {
    cameraLost: 'Kamerabilden försvann. Kontrollera USB-kabeln och ta om serien.',
    unplugged: 'Kameran kopplades från. Anslut den igen.',
    unpluggedState: 'Kameran kopplades från.',
    cameraOff: 'Kameran är avstängd.',
    seriesFailed: 'Kunde inte ta bildserien. Försök igen.',
    galleryFailed: 'Serien kunde inte sparas i Bilder. Du kan fortfarande spara bildkartan här.',
    sheetNotEncoded: 'Kunde inte skapa bildkartan.',
    saveFailed: 'Kunde inte spara bildkartan. ',
    printNotEncoded: 'Kunde inte skapa utskriftsbild.',
    testPrintQuestion: 'Skriva ut en provbild på fotopapper?',
    webPrinters: 'På webben väljer du skrivare i utskriftsdialogen. Automatisk utskrift till DNP finns i Windows-appen.',
    choosePrinter: 'Välj en utskriftskö',
    savedPrinterMissing: 'Den sparade skrivaren saknas. Välj en ny utskriftskö.',
    queueInstalled: 'Kö installerad. Provutskrift verifierar anslutningen.',
    noQueue: 'Ingen RX1-kö hittades. Installera DNP:s drivrutin.',
    queueChoiceFailed: 'Kunde inte välja utskriftskö. ',
    printWaits: 'Utskriften väntar på skrivaren. Personalen har fått besked.',
    printAborted: 'Utskriften avbröts. Försök igen.',
  };

  const cameraErrors = {
    NotAllowedError: 'Tillåt kameraåtkomst och försök igen.',
    NotFoundError: 'Ingen kamera hittades. Anslut en kamera eller välj testmotivet på testfliken.',
    NotReadableError: 'Stäng andra program som använder kameran och försök igen.',
  };
  const otherCameraError = 'Kunde inte starta kameran. Kontrollera kameraåtkomsten.';

  let stream = null;
  let photoID = null;
  let busy = false;
  let printing = false;
  let loadingCamera = false;
  let demo = false;
  let cameraEpoch = 0;
  let listingPrinters = 0;

  // --- Small helpers --------------------------------------------------------------------------

  function stored(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  }

  function store(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (error) {
      // Without local storage the choice lasts only as long as the page.
    }
  }

  function savePreferences() {
    window.Y4Preferences.save();
  }

  // A random (version 4) UUID in lower case. crypto.randomUUID exists only in secure contexts,
  // and the website may be served without one.
  function randomUUID() {
    const bytes = crypto.getRandomValues(new Uint8Array(16));
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
    return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
  }

  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  function encodeJPEG(canvas, failureText) {
    return new Promise((resolve, reject) => {
      canvas.toBlob((blob) => (blob && blob.size > 0 ? resolve(blob) : reject(new Error(failureText))), 'image/jpeg', jpegQuality);
    });
  }

  // The service answers failures with a Swedish message in plain text.
  async function failureText(answer) {
    const text = (await answer.text().catch(() => '')).trim();
    return text || `Tjänsten svarade med status ${answer.status}.`;
  }

  async function checked(answer) {
    if (!answer.ok) throw new Error(await failureText(answer));
    return answer;
  }

  function showStatus(text) {
    statusLine.textContent = text;
  }

  // --- Camera ---------------------------------------------------------------------------------

  function videoTrack() {
    return stream ? stream.getVideoTracks()[0] || null : null;
  }

  function cameraLive() {
    const track = videoTrack();
    return Boolean(track && track.readyState === 'live');
  }

  function trackLabel() {
    const track = videoTrack();
    return track ? track.label : '';
  }

  function setCameraStatus(message = '') {
    const label = trackLabel();
    cameraState.textContent = message || (label ? `Aktiv kamera: ${label}` : texts.cameraOff);
    window.dispatchEvent(
      new CustomEvent('y4camera', { detail: { connected: cameraLive(), label, message } }),
    );
  }

  function stopStream() {
    if (stream) for (const track of stream.getTracks()) track.stop();
    stream = null;
  }

  function detachVideo() {
    video.pause();
    video.srcObject = null;
  }

  function isGuestView() {
    return body.dataset.view === 'guest';
  }

  function openDevice(id) {
    const videoConstraints = { width: { ideal: 1920 }, height: { ideal: 1080 } };
    if (id) videoConstraints.deviceId = { exact: id };
    return navigator.mediaDevices.getUserMedia({ video: videoConstraints, audio: false });
  }

  const missingDevice = (error) => error && (error.name === 'NotFoundError' || error.name === 'OverconstrainedError');

  async function openWithFallback(id, allowFallback) {
    try {
      return await openDevice(id);
    } catch (error) {
      if (allowFallback && id && missingDevice(error)) return openDevice();
      throw error;
    }
  }

  // Device ids change between browser profiles while labels stay: look the stored camera up
  // by its label when the id opened another one.
  async function openByLabel(opened, devices) {
    const wanted = stored('cameraLabel');
    const track = opened.getVideoTracks()[0];
    if (!wanted || !track || track.label === wanted) return opened;
    const match = devices.find((d) => d.label === wanted);
    if (!match) return opened;
    for (const t of opened.getTracks()) t.stop();
    try {
      return await openDevice(match.deviceId);
    } catch (error) {
      if (missingDevice(error)) return openDevice();
      throw error;
    }
  }

  function fillCameraList(devices, chosenId) {
    cam.replaceChildren(
      ...devices.map((device, index) => {
        const option = document.createElement('option');
        option.value = device.deviceId;
        option.textContent = device.label || `Kamera ${index + 1}`;
        return option;
      }),
    );
    cam.value = chosenId;
    if (chosenId) store('camera', chosenId);
  }

  async function listVideoDevices() {
    const all = await navigator.mediaDevices.enumerateDevices();
    return all.filter((d) => d.kind === 'videoinput');
  }

  function watchTrackEnd(track) {
    track.addEventListener('ended', () => {
      if (videoTrack() !== track) return;
      showStatus(texts.unplugged);
      setCameraStatus(texts.unpluggedState);
      updateDisplay();
    });
  }

  async function startCamera(id, allowFallback = false) {
    if (loadingCamera) return false;
    loadingCamera = true;
    const epoch = ++cameraEpoch;
    updateDisplay();
    try {
      stopStream();
      let opened = await openWithFallback(id, allowFallback);
      try {
        const devices = await listVideoDevices();
        if (allowFallback) opened = await openByLabel(opened, devices);
        if (epoch !== cameraEpoch) {
          for (const t of opened.getTracks()) t.stop();
          return false;
        }
        stream = opened;
        const track = videoTrack();
        const inspecting = !isGuestView();
        if (!inspecting) {
          video.srcObject = stream;
          await video.play().catch(() => {});
          // A reset while the video started has closed this camera already.
          if (epoch !== cameraEpoch) return false;
        }
        fillCameraList(devices, (track && track.getSettings().deviceId) || '');
        if (track && track.label && (!allowFallback || !stored('cameraLabel'))) {
          store('cameraLabel', track.label);
          savePreferences();
        }
        if (track) watchTrackEnd(track);
        if (inspecting) {
          const label = trackLabel();
          stopStream();
          detachVideo();
          setCameraStatus(`Vald kamera: ${label || 'Kamera'}`);
        } else {
          setCameraStatus();
        }
        showStatus('');
        return true;
      } catch (error) {
        if (stream !== opened) for (const t of opened.getTracks()) t.stop();
        throw error;
      }
    } catch (error) {
      stopStream();
      detachVideo();
      const reason = cameraErrors[error && error.name] || otherCameraError;
      if (epoch === cameraEpoch) {
        showStatus(reason);
        setCameraStatus(reason);
      }
      return false;
    } finally {
      loadingCamera = false;
      updateDisplay();
    }
  }

  // The picture must be there right now, or the series would keep a black or frozen frame.
  function checkCamera() {
    if (!cameraLive() || video.readyState < 2 || !video.videoWidth || !video.videoHeight) {
      throw new Error(texts.cameraLost);
    }
  }

  // The largest centred 16:9 part of the frame: what the viewfinder shows, but not mirrored.
  function centredCrop(width, height) {
    const cropWidth = Math.min(width, (height * 16) / 9);
    const cropHeight = (cropWidth * 9) / 16;
    return { x: (width - cropWidth) / 2, y: (height - cropHeight) / 2, width: cropWidth, height: cropHeight };
  }

  function takeFromCamera(canvas) {
    checkCamera();
    const crop = centredCrop(video.videoWidth, video.videoHeight);
    canvas.width = shotWidth;
    canvas.height = shotHeight;
    canvas.getContext('2d').drawImage(video, crop.x, crop.y, crop.width, crop.height, 0, 0, shotWidth, shotHeight);
  }

  // --- Display --------------------------------------------------------------------------------

  function queueChosen() {
    return queue.value !== '';
  }

  function updateDisplay() {
    const hasSheet = photoID !== null;
    const sent = hasSheet && printButton.dataset.sent === photoID;
    const printed = sent && printButton.dataset.printed === photoID;
    snap.textContent = busy ? 'Fotograferar…' : hasSheet ? 'Ta tre nya bilder' : 'Ta tre bilder';
    snap.disabled = busy || printing || loadingCamera;
    printButton.hidden = !hasSheet;
    saveButton.hidden = !hasSheet;
    printButton.disabled = printing || (native && (!queueChosen() || sent));
    printButton.textContent = printed ? 'Utskriven' : sent ? 'Skickad till skrivaren' : 'Skriv ut';
    cam.disabled = busy || loadingCamera;
    refreshCam.disabled = busy || loadingCamera;
    testPrint.disabled = printing || busy || (native && !queueChosen());
    auto.disabled = !native || !queueChosen();
    review.hidden = !hasSheet;
    viewfinder.hidden = hasSheet;
    cover.hidden = demo || cameraLive();
    video.hidden = demo;
    window.Y4Runtime.holdOptions('series', busy);
    window.Y4Runtime.holdOptions('print', printing);
    body.dataset.captureState = busy ? 'capturing' : hasSheet ? 'review' : 'idle';
  }

  // --- The series -----------------------------------------------------------------------------

  // The shots as the sheet's slots want them, made ready as each is taken.
  const sheetPictures = [];

  // The sheet module draws the operator's design; `id` is the series' own, for its share code.
  // A designed sheet is also shown in the review: the composed sheet itself, copied pixel for
  // pixel. The plain sheet is the three pictures the review already shows.
  async function composeSheet(id) {
    const composed = await window.Y4Sheet.compose(sheet, sheetPictures, id);
    const designed = Boolean(composed) && composed.plain === false;
    if (designed) {
      reviewSheetPicture.width = sheet.width;
      reviewSheetPicture.height = sheet.height;
      reviewSheetPicture.getContext('2d').drawImage(sheet, 0, 0);
    }
    reviewSheet.hidden = !designed;
  }

  // Ask for the photo light; its failure must not stop the series.
  function beginPhotoLight() {
    return Promise.resolve(window.Y4Scenes.beginPhoto()).catch(() => {});
  }

  function endPhotoLight() {
    try {
      Promise.resolve(window.Y4Scenes.endPhoto()).catch(() => {});
    } catch (error) {
      // Leaving the photo light is best effort; the series has ended either way.
    }
  }

  // Counts down and takes the three shots; false when the camera could not be opened.
  async function shootSeries(photoLight) {
    if (!demo && !cameraLive() && !(await startCamera(stored('camera'), true))) return false;
    shotProgress.hidden = false;
    for (let i = 0; i < shots.length; i++) {
      if (demo) window.Y4Demo.draw(testSubject, i);
      shotProgress.textContent = `Bild ${i + 1} av 3`;
      for (let n = 3; n >= 1; n--) {
        if (!demo) checkCamera();
        count.textContent = String(n);
        await wait(countdownStepMs);
      }
      // The lamps get the camera start and the first countdown to settle, but no longer.
      if (i === 0) await Promise.race([photoLight, wait(photoLightWaitMs)]);
      if (demo) window.Y4Demo.draw(shots[i], i);
      else takeFromCamera(shots[i]);
      sheetPictures[i] = window.Y4Sheet.prepare(shots[i], i);
    }
    return true;
  }

  async function takeSeries() {
    if (busy || printing || loadingCamera) return;
    busy = true;
    photoID = null;
    showStatus('');
    updateDisplay();
    try {
      let taken = false;
      try {
        taken = await shootSeries(beginPhotoLight());
      } finally {
        count.textContent = '';
        shotProgress.hidden = true;
        endPhotoLight();
      }
      if (!taken) return;
      const id = randomUUID();
      await composeSheet(id);
      photoID = id;
      updateDisplay();
      let galleryMessage = '';
      try {
        await window.Y4Gallery.capture(photoID, shots, sheet);
        window.dispatchEvent(new CustomEvent('y4stored', { detail: { id: photoID } }));
      } catch (error) {
        galleryMessage = texts.galleryFailed;
      }
      if (native && auto.checked && queueChosen()) await printPhoto(sheet, photoID);
      if (galleryMessage) {
        showStatus([statusLine.textContent, galleryMessage].filter((t) => t).join(' '));
      }
    } catch (error) {
      showStatus((error && error.message) || texts.seriesFailed);
    } finally {
      busy = false;
      updateDisplay();
    }
  }

  // --- Saving ---------------------------------------------------------------------------------

  function download(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.hidden = true;
    body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), downloadLifetimeMs);
  }

  async function saveSheet() {
    if (photoID === null || saveButton.disabled) return;
    const id = photoID;
    saveButton.disabled = true;
    try {
      const jpeg = await encodeJPEG(sheet, texts.sheetNotEncoded);
      if (!native) {
        download(jpeg, `Y4-${id}.jpg`);
        return;
      }
      const answer = await checked(
        await fetch('/api/save', {
          method: 'POST',
          headers: { 'Content-Type': 'image/jpeg', 'X-Y4-Token': token() },
          body: jpeg,
        }),
      );
      const { name } = await answer.json();
      if (photoID === id) showStatus(`Sparad i Bilder/Y4 Ruzodir/Exporter som ${name}.`);
    } catch (error) {
      if (photoID === id) showStatus(texts.saveFailed + ((error && error.message) || ''));
    } finally {
      saveButton.disabled = false;
    }
  }

  // --- Printing -------------------------------------------------------------------------------

  function printInBrowser(canvas) {
    byId('browserPrintSheet')?.remove();
    const copy = document.createElement('canvas');
    copy.id = 'browserPrintSheet';
    copy.width = canvas.width;
    copy.height = canvas.height;
    copy.getContext('2d').drawImage(canvas, 0, 0);
    body.append(copy);
    window.addEventListener('afterprint', () => copy.remove(), { once: true });
    window.print();
  }

  // Follows a sent sheet's job until the spooler has finished it: "Utskriven" once it is on
  // paper; a calm word for the guest while it waits on the printer (it stays in the queue and
  // prints once the printer is mended, so the sheet stays sent); sendable again when the
  // spooler gave it up.
  function followJob(id, queueName) {
    if (!window.Y4PrinterStatus) return;
    window.Y4PrinterStatus.follow(id, (job) => {
      if (photoID !== id || printButton.dataset.sent !== id) return true;
      if (!job) return false;
      if (job.state === 'completed') {
        printButton.dataset.printed = id;
        if (statusLine.textContent === texts.printWaits) showStatus(`Skickad till ${queueName}.`);
        updateDisplay();
        return true;
      }
      if (job.state === 'aborted' || job.state === 'canceled') {
        delete printButton.dataset.sent;
        showStatus(texts.printAborted);
        updateDisplay();
        return true;
      }
      if (job.waiting) showStatus(texts.printWaits);
      else if (statusLine.textContent === texts.printWaits) showStatus(`Skickad till ${queueName}.`);
      return false;
    });
  }

  async function printPhoto(canvas, id, test = false) {
    if (!native) {
      printInBrowser(canvas);
      return;
    }
    const queueName = queue.value;
    if (printing || !id || !queueName) return;
    printing = true;
    updateDisplay();
    try {
      const jpeg = await encodeJPEG(canvas, texts.printNotEncoded);
      const path = test ? '/api/test-print' : '/api/print';
      const answer = await fetch(`${path}?queue=${encodeURIComponent(queueName)}`, {
        method: 'POST',
        headers: { 'X-Y4-Token': token(), 'X-Y4-Job': id },
        body: jpeg,
      });
      // 409: the service already printed this job, so the sheet is on paper.
      if (!test && answer.status === 409) {
        printButton.dataset.sent = id;
        followJob(id, queueName);
      }
      await checked(answer);
      if (!test) printButton.dataset.sent = id;
      showStatus(`Skickad till ${queueName}.`);
      if (!test) followJob(id, queueName);
    } catch (error) {
      showStatus((error && error.message) || '');
    } finally {
      printing = false;
      updateDisplay();
    }
  }

  function drawTestPicture() {
    const canvas = document.createElement('canvas');
    canvas.width = 1800;
    canvas.height = 1200;
    const g = canvas.getContext('2d');
    g.fillStyle = '#360034';
    g.fillRect(0, 0, 1800, 1200);
    g.fillStyle = '#FFFFFF';
    g.font = '90px Lilita';
    g.fillText('Ruzodir · provutskrift', 90, 250);
    ['#942146', '#000080', '#FBF6EC', '#DE019E'].forEach((colour, k) => {
      g.fillStyle = colour;
      g.fillRect(90 + 410 * k, 530, 370, 350);
    });
    return canvas;
  }

  function printTestPicture() {
    if (testPrint.disabled) return;
    if (!window.confirm(texts.testPrintQuestion)) return;
    printPhoto(drawTestPicture(), randomUUID(), true);
  }

  // --- Printer list and choice ----------------------------------------------------------------

  function queueOption(name, value = name) {
    const option = document.createElement('option');
    option.textContent = name;
    option.value = value;
    return option;
  }

  async function listPrinters() {
    if (!native) {
      printState.textContent = texts.webPrinters;
      return;
    }
    const listing = ++listingPrinters;
    try {
      const answer = await checked(await fetch('/api/printers', { credentials: 'same-origin' }));
      const names = await answer.json();
      if (listing !== listingPrinters) return;
      const missing = answer.headers.get('X-Y4-Select-Printer') === '1';
      const choices = names.map((name) => queueOption(String(name)));
      if (missing) {
        const prompt = queueOption(texts.choosePrinter, '');
        prompt.disabled = true;
        prompt.selected = true;
        choices.unshift(prompt);
      }
      queue.replaceChildren(...choices);
      if (missing) {
        queue.value = '';
        printState.textContent = texts.savedPrinterMissing;
      } else {
        printState.textContent = names.length > 0 ? texts.queueInstalled : texts.noQueue;
      }
    } catch (error) {
      if (listing !== listingPrinters) return;
      queue.replaceChildren();
      printState.textContent = (error && error.message) || '';
    }
    updateDisplay();
  }

  async function chooseQueue() {
    queue.disabled = true;
    try {
      await checked(
        await fetch('/api/printer-selection', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Y4-Token': token() },
          body: JSON.stringify({ queue: queue.value }),
        }),
      );
    } catch (error) {
      await listPrinters();
      printState.textContent = texts.queueChoiceFailed + ((error && error.message) || '');
    } finally {
      queue.disabled = false;
      updateDisplay();
    }
  }

  // --- Reset and prepare ----------------------------------------------------------------------

  function reset() {
    if (busy || printing) return false;
    cameraEpoch++;
    stopStream();
    detachVideo();
    demo = false;
    window.Y4Demo.hide();
    photoID = null;
    delete printButton.dataset.sent;
    delete printButton.dataset.printed;
    for (const canvas of [...shots, sheet, reviewSheetPicture]) canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
    reviewSheet.hidden = true;
    count.textContent = '';
    shotProgress.hidden = true;
    showStatus('');
    setCameraStatus();
    updateDisplay();
    return true;
  }

  async function prepare() {
    try {
      demo = demoSource.checked;
      if (demo) window.Y4Demo.show(0);
      else window.Y4Demo.hide();
      updateDisplay();
      if (demo) return;
      const epoch = cameraEpoch;
      const permission = await navigator.permissions.query({ name: 'camera' });
      if (permission.state === 'granted' && epoch === cameraEpoch && !busy && !loadingCamera && !cameraLive()) {
        await startCamera(stored('camera'), true);
      }
    } catch (error) {
      // Without a permission query the first press on the shutter asks for the camera.
    }
  }

  // --- Wiring ---------------------------------------------------------------------------------

  snap.onclick = () => {
    takeSeries();
  };
  printButton.addEventListener('click', () => {
    if (photoID !== null && !printButton.disabled) printPhoto(sheet, photoID);
  });
  saveButton.addEventListener('click', saveSheet);
  testPrint.addEventListener('click', printTestPicture);
  refreshPrint.addEventListener('click', () => listPrinters());
  queue.addEventListener('change', chooseQueue);
  refreshCam.addEventListener('click', () => {
    if (!busy) startCamera(stored('camera'), true);
  });
  cam.addEventListener('change', () => {
    if (busy) return;
    const option = cam.selectedOptions[0];
    store('camera', cam.value);
    store('cameraLabel', option ? option.textContent : '');
    savePreferences();
    startCamera(cam.value);
  });
  auto.checked = stored('autoPrint') === 'true';
  auto.addEventListener('change', () => {
    store('autoPrint', auto.checked ? 'true' : 'false');
    savePreferences();
  });

  if (!native) {
    queue.hidden = true;
    refreshPrint.hidden = true;
    const queueLabel = document.querySelector('label[for="queue"]');
    if (queueLabel) queueLabel.hidden = true;
    const autoLabel = auto.closest('label');
    if (autoLabel) autoLabel.hidden = true;
    testPrint.textContent = 'Prova utskriftsdialogen';
  } else {
    const queueLabel = document.querySelector('label[for="queue"]');
    if (queueLabel) queueLabel.textContent = window.Y4Runtime.text('printQueue');
  }

  setCameraStatus();
  listPrinters();
  updateDisplay();

  // The page-global `printers` reloads the printer list of the settings tab; the administrator
  // lock calls it after every change of access, because the service lists every queue only to
  // the operator.
  window.printers = listPrinters;

  return {
    reset,
    prepare,
    busy: () => busy || printing,
  };
})();
