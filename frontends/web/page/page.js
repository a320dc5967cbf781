// The page around the program, first in qrb.js: it takes the keys, puts the newest finished
// picture on the canvas at each of the browser's animation frames, fits the canvas to the window,
// and shows how the program ended. The program calls in through frontends/web/page_calls.cpp.
//
// The program's frames come from its own clock, 70.086 a second, whatever the display's refresh
// (60, 120, 144 Hz): a picture handed over replaces the one before it, and an animation frame
// shows the newest one, so a frame that came and went between two refreshes is skipped, never
// queued.
var qrbPage = (function () {
  var kWidth = 720, kHeight = 400;
  var canvas = document.getElementById('screen');
  var context = canvas.getContext('2d', {alpha: false});
  var image = context.createImageData(kWidth, kHeight);
  var message = document.getElementById('message');
  var runAgain = document.getElementById('run-again');
  var below = document.getElementById('below');

  var picture = 0;  // where the newest picture is in the program's memory
  var unshown = 0;  // pictures handed over since the last one was put on the canvas
  var stats = {retrace_frames: 0, missed_frames: 0, presents: 0, skipped: 0,
               pictures: 0, render_ms_total: 0, present_ms_total: 0};

  context.fillStyle = '#000';
  context.fillRect(0, 0, kWidth, kHeight);

  // An animation frame is asked for only when a picture is waiting: a page that asks for every
  // one keeps the browser busy drawing nothing while the program waits for a key.
  var presentAsked = false;
  function present() {
    presentAsked = false;
    if (unshown === 0) return;
    var start = performance.now();
    image.data.set(HEAPU8.subarray(picture, picture + kWidth * kHeight * 4));
    context.putImageData(image, 0, 0);
    stats.present_ms_total += performance.now() - start;
    stats.presents += 1;
    stats.skipped += unshown - 1;
    unshown = 0;
  }

  // The largest whole number of device pixels a dot that fits the window above the status line;
  // on a screen too small for one, the picture is shrunk to fit.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width = window.innerWidth * ratio;
    var height = Math.max(window.innerHeight - below.offsetHeight, 1) * ratio;
    var scale = Math.floor(Math.min(width / kWidth, height / kHeight));
    if (scale < 1) scale = Math.min(width / kWidth, height / kHeight);
    canvas.style.width = (kWidth * scale / ratio) + 'px';
    canvas.style.height = (kHeight * scale / ratio) + 'px';
  }
  window.addEventListener('resize', fit);
  // A window moved to a screen of another pixel density gets no resize event.
  function watchPixelRatio() {
    var query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    query.addEventListener('change', function () {
      fit();
      watchPixelRatio();
    }, {once: true});
  }
  watchPixelRatio();
  fit();

  // Keys wait here, oldest first, until the program takes them at its next wait: [kind, text],
  // kinds as page_calls.h numbers them.
  var kNamed = 1, kText = 2, kBreak = 3;
  var keys = [];
  var wake = null;  // ends the program's idle wait early
  function type(kind, text) {
    keys.push([kind, text]);
    if (wake !== null) wake();
  }

  // KeyboardEvent.key names of the PC's keys, as frontends/common/keys.h names them.
  var kNamedKeys = {
    ArrowUp: 'Up', ArrowDown: 'Down', ArrowLeft: 'Left', ArrowRight: 'Right',
    PageUp: 'PgUp', PageDown: 'PgDn', Home: 'Home', End: 'End', Insert: 'Insert',
    Delete: 'Delete', Enter: 'Enter', Escape: 'Esc', Tab: 'Tab', Backspace: 'Backspace'
  };
  window.addEventListener('keydown', function (event) {
    var altGraph = event.getModifierState && event.getModifierState('AltGraph');
    var ctrl = event.ctrlKey && !altGraph;
    if (ctrl && (event.code === 'KeyC' || event.key === 'Pause' || event.key === 'Cancel')) {
      type(kBreak, '');
    } else if ((ctrl || event.altKey || event.metaKey) && !altGraph) {
      return;  // the browser's own shortcuts
    } else if (kNamedKeys.hasOwnProperty(event.key)) {
      type(kNamed, kNamedKeys[event.key]);
    } else if (Array.from(event.key).length === 1) {
      type(kText, event.key);  // a character, after the keyboard layout
    } else {
      return;  // F1..F12, Shift alone, ...: the browser's
    }
    event.preventDefault();
  });
  Array.prototype.forEach.call(document.querySelectorAll('#keys button'), function (button) {
    button.addEventListener('pointerdown', function (event) {
      event.preventDefault();  // no focus, no text selection, no synthetic mouse events
      type(kNamed, button.dataset.key);
    });
  });

  function showEnd(text) {
    message.textContent = text;
    runAgain.hidden = false;
  }
  runAgain.addEventListener('click', function () {
    runAgain.hidden = true;
    runAgain.blur();
    message.textContent = '';
    keys.length = 0;
    Module.ccall('QrbRun', null, [], [], {async: true});
  });

  // Before the program starts, an error is the page's files failing to load (qrb.data, say).
  var started = false;
  window.addEventListener('error', function (event) {
    if (!started) message.textContent = 'the reader cannot start: ' + event.message;
  });
  Module.onRuntimeInitialized = function () {
    started = true;
    message.textContent = '';
  };
  Module.onAbort = function (what) {
    message.textContent = 'the program stopped: ' + what;
    runAgain.hidden = true;
  };

  // The frame statistics since load.
  window.qrbStats = function () {
    return {retrace_frames: stats.retrace_frames, missed_frames: stats.missed_frames,
            presents: stats.presents, skipped: stats.skipped, pictures: stats.pictures,
            render_ms_total: stats.render_ms_total, present_ms_total: stats.present_ms_total};
  };

  return {
    takeKey: function (text, size) {
      if (keys.length === 0) return 0;
      var key = keys.shift();
      stringToUTF8(key[1], text, size);
      return key[0];
    },
    wait: function (ms, wakeOnKey) {
      return new Promise(function (resolve) {
        var timer = 0;
        function done() {
          clearTimeout(timer);
          wake = null;
          resolve();
        }
        if (wakeOnKey && keys.length > 0) return done();
        timer = setTimeout(done, ms);
        if (wakeOnKey) wake = done;
      });
    },
    pictureReady: function (pixels) {
      picture = pixels;
      unshown += 1;
      if (!presentAsked) {
        presentAsked = true;
        requestAnimationFrame(present);
      }
    },
    report: function (retraceFrames, missedFrames, pictures, renderMs) {
      stats.retrace_frames = retraceFrames;
      stats.missed_frames = missedFrames;
      stats.pictures = pictures;
      stats.render_ms_total = renderMs;
    },
    programEnded: function (code) { showEnd('exit code ' + code); },
    cannotStart: function (why) {
      message.textContent = 'the reader cannot start: ' + why;
    }
  };
})();
