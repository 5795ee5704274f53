// The page: it picks the image, hands it to the worker that runs the program, draws what the
// program shows on the canvas at the largest whole scale that fits, and passes the keys on.
'use strict';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const statusLine = document.getElementById('status');
const output = document.getElementById('output');
const tools = document.getElementById('tools');
const driveChoice = document.getElementById('drive');

// What the page has shown, for whoever drives it (the tests): the frames drawn, the waits for a
// key, the keys the program has taken, and whether the map is running.
const shown = {frames: 0, waits: 0, taken: 0, sent: 0, running: false, ended: null, title: '',
               keepPictures: false, picture: null, pictureTaken: -1, pickedAt: 0, firstMapMs: 0,
               sentAt: [], keyMs: [], opened: 0};
window.zirore = shown;

let worker = null;
let screen = null;  // the canvas's pixels, made again when its size changes
let image = null;
let answers = new Map();  // answer id -> its resolve
let nextAnswer = 1;

function fitCanvas() {
  // Whole-number scaling only, so that every pixel of the program stays square and sharp.
  const room = Math.max(1, window.innerWidth - 20);
  const height = Math.max(1, window.innerHeight - canvas.getBoundingClientRect().top - 60);
  const scale = Math.max(1, Math.min(Math.floor(room / canvas.width),
                                     Math.floor(height / canvas.height)));
  canvas.style.width = canvas.width * scale + 'px';
  canvas.style.height = canvas.height * scale + 'px';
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
      break;
    case 'frame': {
      if (canvas.width !== message.width || canvas.height !== message.height) {
        canvas.width = message.width;
        canvas.height = message.height;
        fitCanvas();
        screen = null;
      }
      if (!screen) screen = context.createImageData(canvas.width, canvas.height);
      // The program sends palette indices, a quarter of the bytes of the colours.
      const colours = new Uint32Array(message.palette);
      const indices = new Uint8Array(message.pixels);
      const target = new Uint32Array(screen.data.buffer);
      for (let i = 0; i < target.length; i++) target[i] = colours[indices[i] & 15];
      context.putImageData(screen, 0, 0);
      shown.frames++;
      break;
    }
    case 'waiting':
      // The screen as it stood when the program first asked for a key after the last key it
      // took, as the program's own snaps are taken, when whoever drives the page asks for it.
      if (shown.keepPictures && message.taken !== shown.pictureTaken) {
        shown.picture = context.getImageData(0, 0, canvas.width, canvas.height);
        shown.pictureTaken = message.taken;
      }
      // How long the first map took from the pick, and each key from its press until the
      // program asks for the next one: the page's own figures, read by the benchmark.
      if (shown.waits === 0) shown.firstMapMs = performance.now() - shown.pickedAt;
      if (message.taken > shown.taken && shown.sentAt[message.taken - 1] !== undefined)
        shown.keyMs.push(performance.now() - shown.sentAt[message.taken - 1]);
      shown.taken = message.taken;
      shown.memory = message.memory;
      shown.waits++;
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

function startMap(volume) {
  if (worker) worker.terminate();
  worker = new Worker('worker.js');
  worker.onmessage = onMessage;
  answers = new Map();
  Object.assign(shown, {frames: 0, waits: 0, taken: 0, sent: 0, running: true, ended: null,
                        picture: null, pictureTaken: -1, pickedAt: performance.now(),
                        sentAt: [], keyMs: [], opened: shown.opened + 1});
  output.textContent = '';
  statusLine.textContent = image.name;
  worker.postMessage({type: 'open', file: image, volume: volume || ''});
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
  worker.postMessage({type: 'key', key: {code: event.code, key: event.key, modifiers}});
  event.preventDefault();
});

// The pointer, in pixels of the program's picture: a click on a block boxes it and answers as
// Enter does, the wheel scrolls (with Ctrl it changes the block size), and the status line
// names what lies under the pointer.
function sendPointer(pointer) {
  if (!worker || !shown.running) return;
  shown.sentAt[shown.sent++] = performance.now();
  worker.postMessage({type: 'pointer', pointer});
}
function pointerAt(event) {
  const box = canvas.getBoundingClientRect();
  return {x: Math.floor((event.clientX - box.left) * canvas.width / box.width),
          y: Math.floor((event.clientY - box.top) * canvas.height / box.height)};
}
const kPointerMove = 0;
const kPointerPress = 1;
const kPointerWheel = 2;
canvas.addEventListener('mousemove', (event) => {
  const at = pointerAt(event);
  sendPointer({kind: kPointerMove, button: 0, x: at.x, y: at.y, wheel: 0, ctrl: event.ctrlKey,
               located: true});
});
canvas.addEventListener('mouseleave', (event) => {
  sendPointer({kind: kPointerMove, button: 0, x: 0, y: 0, wheel: 0, ctrl: event.ctrlKey,
               located: false});
});
canvas.addEventListener('mousedown', (event) => {
  const at = pointerAt(event);
  // PointerEvent's buttons: 1 left, 2 middle, 3 right; the browser's: 0, 1, 2.
  sendPointer({kind: kPointerPress, button: event.button + 1, x: at.x, y: at.y, wheel: 0,
               ctrl: event.ctrlKey, located: true});
  canvas.focus();
  event.preventDefault();
});
canvas.addEventListener('contextmenu', (event) => event.preventDefault());
canvas.addEventListener('wheel', (event) => {
  // Towards the user (the page would scroll down) is positive, as the program counts notches.
  const steps = Math.sign(event.deltaY);
  if (steps !== 0) {
    sendPointer({kind: kPointerWheel, button: 0, x: 0, y: 0, wheel: steps, ctrl: event.ctrlKey,
                 located: false});
  }
  event.preventDefault();
}, {passive: false});

fitCanvas();
