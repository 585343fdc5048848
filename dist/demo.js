// The test subject: three fixed pictures that stand in for the camera when the operator
// chooses "Testmotiv", so a whole series can be tried without a camera.
'use strict';
window.Y4Demo = (() => {
  'use strict';
  const width = 1008;
  const height = 567;
  const titleFont = '56px Lilita';
  const captionFont = '600 30px Source';
  const pictures = [
    { background: '#942146', ring: '#FBF6EC' },
    { background: '#000080', ring: '#FFFFFF' },
    { background: '#360034', ring: '#FBF6EC' },
  ];

  const subject = document.createElement('canvas');
  subject.id = 'test-subject';
  subject.width = width;
  subject.height = height;
  subject.hidden = true;
  subject.setAttribute('role', 'img');
  subject.setAttribute('aria-label', 'Digitalt testmotiv');
  const viewfinder = document.getElementById('viewfinder');
  viewfinder.insertBefore(subject, viewfinder.firstChild);

  let shown = 0;

  function draw(canvas, i = 0) {
    const picture = pictures[i];
    canvas.width = width;
    canvas.height = height;
    const g = canvas.getContext('2d');
    g.fillStyle = picture.background;
    g.fillRect(0, 0, width, height);
    g.strokeStyle = picture.ring;
    g.lineWidth = 9;
    for (let k = 0; k <= 6; k++) {
      g.beginPath();
      g.arc(810 - 58 * i, 260 + 32 * i, 42 + 41 * k, 0, 2 * Math.PI);
      g.stroke();
    }
    g.fillStyle = '#FFFFFF';
    g.font = titleFont;
    g.fillText('Testmotiv', 50, 97);
    g.font = captionFont;
    g.fillText(`Bild ${i + 1} av 3`, 52, 502);
  }

  function show(i = 0) {
    shown = i;
    draw(subject, i);
    subject.hidden = false;
  }

  function hide() {
    subject.hidden = true;
  }

  // A canvas draws text only in fonts that have loaded; ask for both now and draw the shown
  // picture again once they are there.
  if (document.fonts && typeof document.fonts.load === 'function') {
    Promise.all([document.fonts.load(titleFont), document.fonts.load(captionFont)])
      .then(() => {
        if (!subject.hidden) draw(subject, shown);
      })
      .catch(() => {});
  }

  return { show, hide, draw };
})();
