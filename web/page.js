// The page: it picks the image, hands it and the canvas to the worker that runs the program
// and draws on it, shows the canvas at the largest whole scale that fits, and passes the keys
// on.
'use strict';

let canvas = document.getElementById('screen');
const statusLine = document.getElementById('status');
const output = document.getElementById('output');
const tools = document.getElementById('tools');
const driveChoice = document.getElementById('drive');

// What the page has shown, for whoever drives it (the tests): the picture's size, the waits for
// a key, the keys the program has taken, and whether the map is running.
const shown = {width: canvas.width, height: canvas.height, waits: 0, taken: 0, sent: 0,
               running: false, ended: null, title: '', keepPictures: false, picture: null,
               pictureTaken: -1, pickedAt: 0, firstMapMs: 0, sentAt: [], keyMs: [], screenMs: [],
               opened: 0};
window.zirore = shown;

let worker = null;
let image = null;
let answers = new Map();  // answer id -> its resolve
let nextAnswer = 1;

function fitCanvas() {
  // Whole-number scaling only, so that every pixel of the program stays square and sharp.
  const room = Math.max(1, window.innerWidth - 20);
  const height = Math.max(1, window.innerHeight - canvas.getBoundingClientRect().top - 60);
  const scale = Math.max(1, Math.min(Math.floor(room / shown.width),
                                     Math.floor(height / shown.height)));
  canvas.style.width = shown.width * scale + 'px';
  canvas.style.height = shown.height * scale + 'px';
  shown.scale = scale;
}
window.addEventListener('resize', fitCanvas);

function text(bytes) { return new TextDecoder().decode(bytes); }

function onMessage(event) {
  const message = event.data;
  switch (message.type) {
    case 'open':
      shown.title = message.title;
      document.title = message.title;
      // fall through: the canvas takes the picture's size
    case 'size':
      shown.width = message.width;
      shown.height = message.height;
      fitCanvas();
      break;
    case 'waiting': {
      if (message.picture) {
        const p = message.picture;
        shown.picture = new ImageData(new Uint8ClampedArray(p.data), p.width, p.height);
        shown.pictureTaken = message.taken;
      }
      // How long the first map took from the pick, and each key from its press until the
      // program had drawn its frame and waited again: the page's own figures, read by the
      // benchmark.
      const drawnAt = message.drawnAt - performance.timeOrigin;
      if (shown.waits === 0) shown.firstMapMs = drawnAt - shown.pickedAt;
      if (message.taken > shown.taken && shown.sentAt[message.taken - 1] !== undefined)
        shown.keyMs.push(drawnAt - shown.sentAt[message.taken - 1]);
      shown.taken = message.taken;
      shown.memory = message.memory;
      shown.waits++;
      break;
    }
    case 'on screen':
      // And until the display's frame that shows it.
      if (message.taken > 0 && message.taken === shown.taken &&
          shown.sentAt[message.taken - 1] !== undefined &&
          shown.screenMs.length < shown.keyMs.length) {
        shown.screenMs.push(message.at - performance.timeOrigin -
                            shown.sentAt[message.taken - 1]);
      }
      break;
    case 'ended':
      shown.running = false;
      shown.ended = message.code;
      output.textContent = text(message.out) + text(message.err);
      statusLine.textContent = 'The map has ended. Open an image, or choose a drive, to start again.';
      break;
    case 'status':
      statusLine.textContent = message.text;
      break;
    case 'error':
      console.error('zirore worker: ' + message.text);
      break;
    case 'answer': {
      const resolve = answers.get(message.id);
      answers.delete(message.id);
      if (resolve) resolve(message);
      break;
    }
  }
}

// Runs the program once to answer (args name the image as @IMAGE).
function ask(args, outputs) {
  return new Promise((resolve) => {
    const id = nextAnswer++;
    answers.set(id, resolve);
    worker.postMessage({type: 'answer', id, args, outputs: outputs || []});
  });
}

// A canvas is handed to one worker only: each map has a new one, in the old one's place.
function newCanvas() {
  const fresh = canvas.cloneNode(false);
  fresh.removeAttribute('style');
  canvas.replaceWith(fresh);
  canvas = fresh;
  listenToPointer(canvas);
  fitCanvas();
}

function startMap(volume) {
  if (worker) worker.terminate();
  worker = new Worker('worker.js');
  worker.onmessage = onMessage;
  answers = new Map();
  Object.assign(shown, {waits: 0, taken: 0, sent: 0, running: true, ended: null,
                        picture: null, pictureTaken: -1, pickedAt: performance.now(),
                        sentAt: [], keyMs: [], screenMs: [], opened: shown.opened + 1});
  output.textContent = '';
  statusLine.textContent = image.name;
  newCanvas();
  const offscreen = canvas.transferControlToOffscreen();
  worker.postMessage({type: 'open', file: image, volume: volume || '', canvas: offscreen,
                      keepPictures: shown.keepPictures}, [offscreen]);
  canvas.focus();
}

// The partitions the program finds, as P offers their drives; a volume without a table has
// none to offer.
async function listDrives() {
  driveChoice.textContent = '';
  const all = document.createElement('option');
  all.value = '';
  all.textContent = 'every FAT volume';
  driveChoice.append(all);
  const answer = await ask(['--partitions', '@IMAGE']);
  if (answer.code !== 0) return;
  for (const line of text(answer.out).split('\n')) {
    const found = /^@(\d+)\s+(.*)$/.exec(line);
    if (!found) continue;
    const option = document.createElement('option');
    option.value = '@' + found[1];
    option.textContent = '@' + found[1] + '  ' + found[2].replace(/\s+/g, ' ');
    driveChoice.append(option);
  }
}

function openImage(file) {
  image = file;
  tools.hidden = false;
  startMap('');
  listDrives();
}

function download(bytes, name, type) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], {type}));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function baseName() { return image.name.replace(/\.[^.]*$/, '') || 'image'; }

document.getElementById('image').addEventListener('change', (event) => {
  if (event.target.files.length) openImage(event.target.files[0]);
  // So that picking the same image again opens it again.
  event.target.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (event.dataTransfer.files.length) openImage(event.dataTransfer.files[0]);
});
driveChoice.addEventListener('change', () => startMap(driveChoice.value));

document.getElementById('download-report').addEventListener('click', async () => {
  const kind = document.getElementById('report').value;
  const answer = await ask(['@IMAGE' + driveChoice.value, '--report', kind, '--json']);
  if (answer.out.length) download(answer.out, baseName() + '-' + kind + '.json', 'application/json');
  else output.textContent = text(answer.err);
});
document.getElementById('download-picture').addEventListener('click', async () => {
  const answer = await ask(['@IMAGE' + driveChoice.value, '--export-map', '/out/picture.png'],
                           ['/out/picture.png']);
  const picture = answer.files['/out/picture.png'];
  if (picture) download(picture, baseName() + '.png', 'image/png');
  else output.textContent = text(answer.err);
});

// Keys go to the program while its map runs; those the browser would act on itself (Tab,
// the arrows scrolling the page, F1 its help) are kept from it.
document.addEventListener('keydown', (event) => {
  if (!worker || !shown.running) return;
  if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) return;
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
                    (event.getModifierState('CapsLock') ? 8 : 0) |
                    (event.getModifierState('NumLock') ? 16 : 0);
  shown.sentAt[shown.sent++] = performance.now();
  worker.postMessage({type: 'key', key: {code: event.code, key: event.key, modifiers},
                      keepPictures: shown.keepPictures});
  event.preventDefault();
});

// The pointer, in pixels of the program's picture: a click on a block boxes it and answers as
// Enter does, the wheel scrolls (with Ctrl it changes the block size), and the status line
// names what lies under the pointer.
function sendPointer(pointer) {
  if (!worker || !shown.running) return;
  shown.sentAt[shown.sent++] = performance.now();
  worker.postMessage({type: 'pointer', pointer, keepPictures: shown.keepPictures});
}
function pointerAt(event) {
  const box = canvas.getBoundingClientRect();
  return {x: Math.floor((event.clientX - box.left) * shown.width / box.width),
          y: Math.floor((event.clientY - box.top) * shown.height / box.height)};
}
const kPointerMove = 0;
const kPointerPress = 1;
const kPointerWheel = 2;
function listenToPointer(target) {
  target.addEventListener('mousemove', (event) => {
    const at = pointerAt(event);
    sendPointer({kind: kPointerMove, button: 0, x: at.x, y: at.y, wheel: 0, ctrl: event.ctrlKey,
                 located: true});
  });
  target.addEventListener('mouseleave', (event) => {
    sendPointer({kind: kPointerMove, button: 0, x: 0, y: 0, wheel: 0, ctrl: event.ctrlKey,
                 located: false});
  });
  target.addEventListener('mousedown', (event) => {
    const at = pointerAt(event);
    // PointerEvent's buttons: 1 left, 2 middle, 3 right; the browser's: 0, 1, 2.
    sendPointer({kind: kPointerPress, button: event.button + 1, x: at.x, y: at.y, wheel: 0,
                 ctrl: event.ctrlKey, located: true});
    canvas.focus();
    event.preventDefault();
  });
  target.addEventListener('contextmenu', (event) => event.preventDefault());
  target.addEventListener('wheel', (event) => {
    // Towards the user (the page would scroll down) is positive, as the program counts notches.
    const steps = Math.sign(event.deltaY);
    if (steps !== 0) {
      sendPointer({kind: kPointerWheel, button: 0, x: 0, y: 0, wheel: steps, ctrl: event.ctrlKey,
                   located: false});
    }
    event.preventDefault();
  }, {passive: false});
}

listenToPointer(canvas);
fitCanvas();
