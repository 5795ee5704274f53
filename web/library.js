// The page's side of the program's display driver and picture encoder. Each run is one
// instance of the module in the worker; Module.page is the worker's link to the page for it:
// post(message, transfer) sends to the page, keys holds the key presses not yet taken, and
// wake, when set, ends the program's wait for one.
mergeInto(LibraryManager.library, {
  zirore_page_open: function (title, width, height) {
    Module.page.post({type: 'open', title: UTF8ToString(title), width: width, height: height});
  },

  zirore_page_close: function () {
    Module.page.post({type: 'close'});
  },

  zirore_page_present: function (rgba, width, height) {
    var pixels = HEAPU8.slice(rgba, rgba + width * height * 4);
    Module.page.post({type: 'frame', width: width, height: height, pixels: pixels.buffer},
                     [pixels.buffer]);
  },

  zirore_page_next_key__deps: ['$Asyncify'],
  zirore_page_next_key: function (timeoutMs, code, codeSize, key, keySize) {
    var page = Module.page;
    function take() {
      if (page.gone) return -1;
      var pressed = page.keys.shift();
      if (!pressed) return 0;
      page.taken++;
      stringToUTF8(pressed.code, code, codeSize);
      stringToUTF8(pressed.key, key, keySize);
      return 0x100 | pressed.modifiers;
    }
    if (timeoutMs === 0 || page.keys.length || page.gone) return take();
    return Asyncify.handleSleep(function (wakeUp) {
      var timer = 0;
      page.wake = function () {
        page.wake = null;
        if (timer) clearTimeout(timer);
        wakeUp(take());
      };
      if (timeoutMs > 0) timer = setTimeout(page.wake, timeoutMs);
      page.post({type: 'waiting'});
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
