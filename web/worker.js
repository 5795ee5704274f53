// The page's worker: it runs the program, one instance of it for each run, on the picked image
// mounted read-only where the program opens it. The image is a File read in place, a slice at a
// time (the worker file system reads File.slice synchronously), never copied whole. The map
// runs until it is left; the runs for a report, the picture or the partitions run beside it,
// in this same thread, while the map waits for a key.
'use strict';
importScripts('zirore.js');

let compiled = null;  // the program, compiled once for every run
let image = null;     // the picked File
let map = null;       // the map's run: its link to the page

function compile() {
  if (!compiled) {
    compiled = fetch('zirore.wasm').then((response) => {
      if (!response.ok) throw new Error('zirore.wasm: ' + response.status);
      return WebAssembly.compileStreaming(response);
    });
  }
  return compiled;
}

// The image as the program is given it: its own name, in the folder the program runs in, so
// that the answers name it as the user does; a name that would read as an option or a drive is
// given as ./NAME.
function imagePath() {
  return /^-|^[A-Za-z]:/.test(image.name) ? './' + image.name : image.name;
}

// Runs the program once with `args`; `link` is the run's link to the page. Resolves to its
// exit code and what it wrote on standard output and standard error, as bytes.
async function run(args, link, outputs) {
  const module = await compile();
  const out = [];
  const err = [];
  const program = await createZirore({
    page: link,
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    stdin: () => null,
    stdout: (byte) => { if (byte !== null) out.push(byte); },
    stderr: (byte) => { if (byte !== null) err.push(byte); },
    preRun: [(m) => {
      m.FS.mkdir('/image');
      m.FS.mount(m.FS.filesystems.WORKERFS, {files: [image]}, '/image');
      m.FS.chdir('/image');
      m.FS.mkdir('/out');
    }],
  });
  const argv = ['zirore', ...args].map((text) => {
    const size = program.lengthBytesUTF8(text) + 1;
    const at = program._malloc(size);
    program.stringToUTF8(text, at, size);
    return at;
  });
  const table = program._malloc(4 * (argv.length + 1));
  argv.forEach((at, i) => { program.HEAP32[(table >> 2) + i] = at; });
  program.HEAP32[(table >> 2) + argv.length] = 0;
  let code;
  try {
    code = await program.ccall('main', 'number', ['number', 'number'], [argv.length, table],
                               {async: true});
  } catch (e) {
    if (e && e.name === 'ExitStatus') code = e.status;
    else { err.push(...new TextEncoder().encode('zirore: ' + String(e) + '\n')); code = 70; }
  }
  const files = {};
  for (const path of outputs || []) {
    try { files[path] = program.FS.readFile(path); } catch (e) { /* not written */ }
  }
  return {code, out: new Uint8Array(out), err: new Uint8Array(err), files};
}

// `canvas` is the page's, handed over for the map's run; a run that answers has none.
function linkToPage(keyboard, canvas) {
  const link = {keys: [], wake: null, gone: !keyboard, taken: 0, canvas: canvas || null,
                context: canvas ? canvas.getContext('2d', {alpha: false}) : null,
                keepPictures: false, pictureTaken: -1};
  const after = new MessageChannel();
  after.port1.onmessage = (event) => tellWaiting(link, event.data);
  link.post = (message, transfer) => {
    // The wait is told once this turn has ended: the program has taken the key, drawn on the
    // canvas and waits again, and the frame is ready to be shown.
    if (message.type === 'waiting') {
      message.taken = link.taken;
      after.port2.postMessage(message);
    } else {
      postMessage(message, transfer || []);
    }
  };
  return link;
}

function tellWaiting(link, message) {
  // A wait that a key has already ended is not told: the next one will be.
  if (!link.wake || message.taken !== link.taken) return;
  message.drawnAt = performance.timeOrigin + performance.now();
  const transfer = [];
  // The canvas as it stood when the program first asked for a key after the last key it took,
  // as the program's own snaps are taken, when whoever drives the page asks for it.
  if (link.keepPictures && link.context && message.taken !== link.pictureTaken) {
    const canvas = link.canvas;
    const picture = link.context.getImageData(0, 0, canvas.width, canvas.height);
    message.picture = {width: picture.width, height: picture.height, data: picture.data.buffer};
    transfer.push(picture.data.buffer);
    link.pictureTaken = message.taken;
  }
  postMessage(message, transfer);
  // The canvas hands its frame on at the display's next frame, when this callback runs.
  if (link.context) {
    requestAnimationFrame(() => postMessage(
        {type: 'on screen', taken: message.taken, at: performance.timeOrigin + performance.now()}));
  }
}

// The map of the image, or of one volume of it (`volume`: "@N" for partition N).
async function startMap(volume, canvas, keepPictures) {
  map = linkToPage(true, canvas);
  map.keepPictures = keepPictures;
  // The status line stands below the canvas, never in the picture.
  const result = await run([imagePath() + volume, '--status-line'], map);
  map = null;
  postMessage({type: 'ended', code: result.code, out: result.out, err: result.err});
}

// A run that answers and ends: a report, the picture, the partitions.
async function answer(request) {
  const link = linkToPage(false);
  const args = request.args.map((a) => a.replace('@IMAGE', () => imagePath()));
  const result = await run(args, link, request.outputs);
  postMessage({type: 'answer', id: request.id, code: result.code, out: result.out,
               err: result.err, files: result.files});
}

// What goes wrong in here is told on the page's console, where a user of the page can see it.
self.addEventListener('error', (event) => postMessage({type: 'error', text: String(event.message)}));
self.addEventListener('unhandledrejection',
                      (event) => postMessage({type: 'error', text: String(event.reason)}));

onmessage = (event) => {
  const message = event.data;
  switch (message.type) {
    case 'open':
      image = message.file;
      startMap(message.volume || '', message.canvas, message.keepPictures);
      break;
    case 'key':
    case 'pointer':
      if (map && !map.gone) {
        map.keepPictures = message.keepPictures;
        map.keys.push(message.type === 'key' ? message.key : {pointer: message.pointer});
        if (map.wake) map.wake();
      }
      break;
    case 'answer':
      answer(message);
      break;
  }
};
