// The page around the program, first in qrb.js: it takes the keys (the keyboard, the touch keys,
// the wheel and a finger's swipe all become the PC's keys), puts the newest finished picture on
// the canvas at the browser's next animation frame, fits the canvas to the window, mirrors the
// screen's text for screen readers and copying, and shows how the program ended. The program
// calls in through frontends/web/page_calls.cpp.
//
// The program's frames come from its own clock, 70.086 a second, whatever the display's refresh
// (60, 120, 144 Hz): a picture handed over replaces the one before it, and an animation frame
// shows the newest one, so a frame that came and went between two refreshes is skipped, never
// queued. While the program waits for a key the page asks for no animation frame and sets at
// most one timer, for the next blink the screen shows; a hidden page sets none.
//
// Each part below adds its calls to qrbPage, through which the parts and the program reach
// each other.
var qrbPage = {
  kWidth: 720, kHeight: 400, kRows: 25,
  canvas: document.getElementById('screen'),
  // The frame statistics since load, window.qrbStats() (QRB_STATS's names where they are shared).
  stats: {retrace_frames: 0, missed_frames: 0, presents: 0, skipped: 0, pictures: 0, render_ms_total: 0,
          present_ms_total: 0},
  wake: null,  // ends the program's wait early, for a key or a page shown again
};

// ---- The canvas: the newest picture at the next animation frame ------------------------------
(function (page) {
  var kWidth = page.kWidth, kHeight = page.kHeight, stats = page.stats;
  var context = page.canvas.getContext('2d', {alpha: false});
  var picture = 0;  // where the newest picture is in the program's memory
  var unshown = 0;  // pictures that changed something, handed over since the canvas was last drawn
  var changedTop = kHeight, changedBottom = 0;  // the scan lines they changed
  context.fillStyle = '#000';
  context.fillRect(0, 0, kWidth, kHeight);

  // An animation frame is asked for only when a picture is waiting: a page that asks for every
  // one keeps the browser busy drawing nothing while the program waits for a key. The program's
  // memory does not grow, so the picture is read where it lies, not copied first.
  var presentAsked = false;
  function present() {
    presentAsked = false;
    if (unshown === 0) return;
    var start = performance.now();
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, picture, kWidth * kHeight * 4);
    context.putImageData(new ImageData(pixels, kWidth, kHeight), 0, 0, 0, changedTop, kWidth, changedBottom - changedTop);
    stats.present_ms_total += performance.now() - start;
    stats.presents += 1;
    stats.skipped += unshown - 1;
    unshown = 0;
    changedTop = kHeight;
    changedBottom = 0;
  }

  page.pictureReady = function (pixels, top, bottom) {
    picture = pixels;
    if (top >= bottom) return;  // the picture on the canvas, or about to be
    unshown += 1;
    changedTop = Math.min(changedTop, top);
    changedBottom = Math.max(changedBottom, bottom);
    if (!presentAsked) {
      presentAsked = true;
      requestAnimationFrame(present);
    }
  };
  page.report = function (retraceFrames, missedFrames, pictures, renderMs) {
    stats.retrace_frames = retraceFrames;
    stats.missed_frames = missedFrames;
    stats.pictures = pictures;
    stats.render_ms_total = renderMs;
  };
})(qrbPage);

// ---- Fitting the picture to the window ---------------------------------------------------------
(function (page) {
  var kWidth = page.kWidth, kHeight = page.kHeight, canvas = page.canvas;
  var turn = document.getElementById('turn');
  var below = document.getElementById('below');
  var keys = document.getElementById('keys');
  var touchScreen = window.matchMedia('(any-pointer: coarse)');

  // The largest whole number of device pixels a dot at which the picture fits width x height CSS
  // pixels; where not even one does, the fraction that fits.
  function factorFor(width, height, ratio) {
    var factor = Math.min(width * ratio / kWidth, height * ratio / kHeight);
    return factor >= 1 ? Math.floor(factor) : Math.max(factor, 0.01);
  }

  // The height of what is under the picture on a screen turned on its side: the touch keys, which
  // wrap on a narrow screen, in one row.
  function belowWhenTurned() {
    var key = keys.querySelector('button');
    return below.offsetHeight - keys.offsetHeight + (key !== null ? key.offsetHeight : 0);
  }

  // The window as it is now: the layout viewport's width (no scroll bar; never a width that a
  // picture wider than the window would stretch it to) and the height that shows, which the
  // address bar of a phone's browser takes from and gives back.
  function fit() {
    var ratio = window.devicePixelRatio || 1;
    var width = document.documentElement.clientWidth;
    var height = window.innerHeight;
    turn.hidden = true;
    var factor = factorFor(width, height - below.offsetHeight, ratio);
    // Held upright, a phone's picture is small: the line under it says that turning it helps.
    if (touchScreen.matches && height > width && factorFor(height, width - belowWhenTurned(), ratio) > factor) {
      turn.hidden = false;
      factor = factorFor(width, height - below.offsetHeight, ratio);
    }
    canvas.style.width = (kWidth * factor / ratio) + 'px';
    canvas.style.height = (kHeight * factor / ratio) + 'px';
    canvas.classList.toggle('shrunk', factor < 1);
  }
  window.addEventListener('resize', fit);
  if (window.visualViewport) window.visualViewport.addEventListener('resize', fit);
  window.addEventListener('orientationchange', fit);
  touchScreen.addEventListener('change', fit);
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
  // The first load's viewport may still settle after the script ran.
  window.addEventListener('load', fit);
})(qrbPage);

// ---- Keys --------------------------------------------------------------------------------------
(function (page) {
  // Keys wait here, oldest first, until the program takes them at its next wait: [kind, text],
  // kinds as page_calls.h numbers them. The PC's own buffer holds 15 of them; the rest are
  // dropped there, as a PC drops them.
  var kNamed = 1, kText = 2, kBreak = 3;
  var typed = [];
  function type(kind, text) {
    typed.push([kind, text]);
    page.postponeText();
    if (page.wake !== null) page.wake();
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

  // Down for each step from `from` up to `to`, Up for each step down to it; gives `to`.
  page.typeSteps = function (from, to) {
    for (; from < to; ++from) type(kNamed, 'Down');
    for (; from > to; --from) type(kNamed, 'Up');
    return to;
  };
  page.keysWaiting = function () { return typed.length > 0; };
  page.dropKeys = function () { typed.length = 0; };
  page.takeKey = function (text, size) {
    if (typed.length === 0) return 0;
    var key = typed.shift();
    stringToUTF8(key[1], text, size);
    return key[0];
  };
})(qrbPage);

// ---- The wheel and a finger on the picture -----------------------------------------------------
(function (page) {
  var canvas = page.canvas, typeSteps = page.typeSteps, kRows = page.kRows;
  // The wheel over the picture: a notch is a Down (towards the reader) or an Up. A touchpad's
  // many small deltas add up: within one turn of the wheel (no pause of kWheelPauseMs), the keys
  // typed are the notches turned so far, rounded to the nearest, so that the first key comes
  // half-way through the first notch and a wheel with smaller notches than the usual still
  // types one for each.
  var kNotchPixels = 100, kNotchLines = 3, kWheelPauseMs = 300;
  var wheel = {notches: 0, typed: 0, at: -Infinity};
  canvas.addEventListener('wheel', function (event) {
    if (event.ctrlKey) return;  // a pinch on a touchpad, or the browser's zoom
    event.preventDefault();
    var notches = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? event.deltaY / kNotchLines :
        event.deltaMode === WheelEvent.DOM_DELTA_PAGE ? event.deltaY : event.deltaY / kNotchPixels;
    if (event.timeStamp - wheel.at > kWheelPauseMs) wheel.notches = wheel.typed = 0;
    wheel.at = event.timeStamp;
    wheel.notches += notches;
    wheel.typed = typeSteps(wheel.typed, Math.sign(wheel.notches) * Math.floor(Math.abs(wheel.notches) + 0.5));
  }, {passive: false});

  // A finger moved on the picture: a Down for each character row's height it moves up (the page
  // follows the finger, as in every touch reader), an Up for each it moves down.
  var swipe = null;
  canvas.addEventListener('pointerdown', function (event) {
    if (event.pointerType !== 'touch' || swipe !== null) return;
    swipe = {id: event.pointerId, y: event.clientY, typed: 0};
  });
  canvas.addEventListener('pointermove', function (event) {
    if (swipe === null || event.pointerId !== swipe.id) return;
    var row = canvas.getBoundingClientRect().height / kRows;
    swipe.typed = typeSteps(swipe.typed, Math.trunc((swipe.y - event.clientY) / row));
  });
  function endSwipe(event) {
    if (swipe !== null && event.pointerId === swipe.id) swipe = null;
  }
  canvas.addEventListener('pointerup', endSwipe);
  canvas.addEventListener('pointercancel', endSwipe);
})(qrbPage);

// ---- The screen's text -------------------------------------------------------------------------
(function (page) {
  var screenText = document.getElementById('screen-text');
  var copyText = document.getElementById('copy-text');
  // The program hands over the screen's text whenever it waits for a key on a changed screen;
  // it is read out once no key and no newer text came for kTextSettleMs, so that keys typed in
  // a row are not each read out.
  var kTextSettleMs = 500;
  var textTimer = 0;
  var textWaiting = null;
  function settleText() {
    textTimer = 0;
    if (textWaiting !== null && screenText.textContent !== textWaiting) screenText.textContent = textWaiting;
    textWaiting = null;
  }
  page.postponeText = function () {
    if (textWaiting === null) return;
    clearTimeout(textTimer);
    textTimer = setTimeout(settleText, kTextSettleMs);
  };
  page.screenTextReady = function (text) {
    textWaiting = text.replace(/\n$/, '');
    clearTimeout(textTimer);
    textTimer = setTimeout(settleText, kTextSettleMs);
  };
  // The newest text, also one still waiting to be read out.
  function currentText() { return textWaiting !== null ? textWaiting : screenText.textContent; }

  // Copied through the clipboard's interface where the page may use it (https, or the loopback);
  // elsewhere by selecting the text and the browser's copy command.
  function copyBySelecting(text) {
    var scratch = document.createElement('textarea');
    scratch.value = text;
    scratch.setAttribute('readonly', '');
    scratch.style.position = 'fixed';
    scratch.style.opacity = '0';
    document.body.appendChild(scratch);
    scratch.select();
    var copied = document.execCommand('copy');
    document.body.removeChild(scratch);
    return copied;
  }
  function copied(done) {
    copyText.textContent = done ? 'Copied' : 'Cannot copy';
    setTimeout(function () { copyText.textContent = 'Copy text'; }, 1500);
  }
  copyText.addEventListener('click', function () {
    copyText.blur();  // so that Enter and Space go on being the program's keys
    var text = currentText();
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(text).then(function () { copied(true); },
                                               function () { copied(copyBySelecting(text)); });
    } else {
      copied(copyBySelecting(text));
    }
  });
})(qrbPage);

// ---- The program's end and the page's errors ---------------------------------------------------
(function (page) {
  var message = document.getElementById('message');
  var runAgain = document.getElementById('run-again');
  var stats = page.stats;
  function showEnd(text) {
    message.textContent = text;
    runAgain.hidden = false;
  }
  runAgain.addEventListener('click', function () {
    runAgain.hidden = true;
    runAgain.blur();
    message.textContent = '';
    page.dropKeys();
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
  page.programEnded = function (code) { showEnd('exit code ' + code); };
  page.cannotStart = function (why) { message.textContent = 'the reader cannot start: ' + why; };
})(qrbPage);

// ---- The program's waits -----------------------------------------------------------------------
(function (page) {
  // Wakes as page_calls.h numbers them: after a time, after a time or at a key, at a key. A wait
  // that a key may end is also ended by the page being shown again, and sets no timer while the
  // page is hidden; one that becomes hidden drops its timer.
  var kAtTime = 0, kAtTimeOrKey = 1;
  var waitTimer = 0;
  document.addEventListener('visibilitychange', function () {
    if (page.wake === null) return;
    if (!document.hidden) {
      page.wake();
    } else {
      clearTimeout(waitTimer);
    }
  });
  page.wait = function (ms, how) {
    return new Promise(function (resolve) {
      function done() {
        clearTimeout(waitTimer);
        page.wake = null;
        resolve();
      }
      if (how !== kAtTime && page.keysWaiting()) return done();
      if (how === kAtTime || (how === kAtTimeOrKey && !document.hidden)) waitTimer = setTimeout(done, ms);
      if (how !== kAtTime) page.wake = done;
    });
  };
  page.hidden = function () { return document.hidden; };
})(qrbPage);
