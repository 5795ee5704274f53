// The page's side of the program's display driver and picture encoder. Each run is one
// instance of the module in the worker; Module.page is the worker's link to the page for it:
// post(message, transfer) sends to the page, canvas and context are the page's canvas handed to
// the worker (none for a run that only answers), keys holds the key presses not yet taken, and
// wake, when set, ends the program's wait for one.
mergeInto(LibraryManager.library, {
  zirore_page_open: function (title, width, height) {
    Module.page.post({type: 'open', title: UTF8ToString(title), width: width, height: height});
  },

  zirore_page_close: function () {
    Module.page.post({type: 'close'});
  },

  zirore_page_present: function (rgba, width, height, top, rows) {
    var page = Module.page;
    if (!page.context) return;
    var canvas = page.canvas;
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      page.post({type: 'size', width: width, height: height});
    }
    // Straight from the program's memory onto the canvas: the pixels are copied once, by the
    // canvas, and only the rows that changed.
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    page.context.putImageData(new ImageData(pixels, width, height), 0, 0, 0, top, width, rows);
  },

  zirore_page_status: function (text) {
    Module.page.post({type: 'status', text: UTF8ToString(text)});
  },

  zirore_page_next_input__deps: ['$Asyncify'],
  zirore_page_next_input: function (timeoutMs, code, codeSize, key, keySize, pointer) {
    // Coming back from a wait, the program calls in again to get the wait's answer.
    if (Asyncify.state !== Asyncify.State.Normal) return Asyncify.handleSleep(function () {});
    var page = Module.page;
    function take() {
      page.lastTurn = performance.now();
      if (page.gone) return -1;
      var pressed = page.keys.shift();
      if (!pressed) return 0;
      page.taken++;
      if (pressed.pointer) {
        var p = pressed.pointer;
        [p.kind, p.button, p.x, p.y, p.wheel, p.ctrl ? 1 : 0, p.located ? 1 : 0].forEach(
            function (value, i) { HEAP32[(pointer >> 2) + i] = value | 0; });
        return 0x200;
      }
      stringToUTF8(pressed.code, code, codeSize);
      stringToUTF8(pressed.key, key, keySize);
      return 0x100 | pressed.modifiers;
    }
    if (page.keys.length || page.gone) return take();
    // A look at the keyboard (a timed loop of the program asks again and again) gives the
    // browser its turn only now and then, so that keys come in and the page stays live while
    // the loop costs next to nothing.
    if (timeoutMs === 0 && performance.now() - (page.lastTurn || 0) < 50) return 0;
    return Asyncify.handleSleep(function (wakeUp) {
      var timer = 0;
      page.wake = function () {
        page.wake = null;
        if (timer) clearTimeout(timer);
        wakeUp(take());
      };
      if (timeoutMs >= 0) timer = setTimeout(page.wake, timeoutMs);
      page.post({type: 'waiting', memory: HEAPU8.length});
    });
  },

  zirore_page_encode_png__deps: ['$Asyncify', 'malloc'],
  zirore_page_encode_png: function (rgba, width, height, size, reason) {
    return Asyncify.handleAsync(async function () {
      try {
        var canvas = new OffscreenCanvas(width, height);
        var context = canvas.getContext('2d');
        var image = new ImageData(new Uint8ClampedArray(HEAPU8.slice(rgba, rgba + width * height * 4).buffer),
                                  width, height);
        context.putImageData(image, 0, 0);
        var blob = await canvas.convertToBlob({type: 'image/png'});
        var bytes = new Uint8Array(await blob.arrayBuffer());
        var out = _malloc(bytes.length);
        HEAPU8.set(bytes, out);
        HEAP32[size >> 2] = bytes.length;
        return out;
      } catch (e) {
        var text = String(e && e.message || e);
        var length = lengthBytesUTF8(text) + 1;
        var message = _malloc(length);
        stringToUTF8(text, message, length);
        HEAP32[reason >> 2] = message;
        return 0;
      }
    });
  },
});
