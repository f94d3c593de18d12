// Runs in every frame's main world when its document is created, before the page's own scripts.
// Native functions are reached through the page's prompt(): the browser process recognises the
// marker as the prompt's message, passes the request (the prompt's default text, which unlike the
// message is not cut to 10 KB) to the renderer process that shows the page and answers the prompt
// with the result, so every call is synchronous for the page.
//
// Everything used after the page's scripts start is captured here, so a page that replaces prompt,
// JSON or Array methods cannot break or observe the bridge.
(function () {
  'use strict';
  const marker = '\u0001quillmere-bridge\u0001';
  const prompt = window.prompt;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const quote = JSON.stringify;
  const parse = JSON.parse;
  const toNumber = Number;
  const indirectEval = eval;
  const bakedExtensions = /*BAKED_NAMES*/[];

  // Argument values on the wire: ["u"], ["n"], ["b",x], ["i",x], ["d",x], ["s",x]; anything else
  // (objects, functions, symbols, big integers) travels as ["o"].
  function encode(value) {
    switch (typeof value) {
      case 'undefined': return '["u"]';
      case 'boolean': return value ? '["b",true]' : '["b",false]';
      case 'string': return '["s",' + quote(value) + ']';
      case 'number':
        if ((value | 0) === value && !(value === 0 && 1 / value < 0)) return '["i",' + value + ']';
        if (value - value === 0) return '["d",' + value + ']';
        return '["d","' + value + '"]';
      default: return value === null ? '["n"]' : '["o"]';
    }
  }

  function decode(wire) {
    switch (wire[0]) {
      case 'n': return null;
      case 'b': case 'i': case 's': return wire[1];
      case 'd': return typeof wire[1] === 'string' ? toNumber(wire[1]) : wire[1];
      default: return undefined;
    }
  }

  // Null when the prompt was not answered (the browser suppresses dialogs during unload, in
  // sandboxed frames without allow-modals, ...).
  function send(request) {
    let answer = null;
    try {
      answer = apply(prompt, window, [marker, request]);
    } catch (e) {
      return null;
    }
    if (typeof answer !== 'string' || answer === '') return null;
    try {
      return parse(answer);
    } catch (e) {
      return null;
    }
  }

  function callNative(id, args) {
    let request = '{"op":"call","fn":' + quote(id) + ',"args":[';
    for (let i = 0; i < args.length; ++i) request += (i ? ',' : '') + encode(args[i]);
    const answer = send(request + ']}');
    return answer === null ? undefined : decode(answer);
  }

  // Extension code reaches its native functions through this name; it cannot be replaced.
  defineProperty(window, '__quillmereNative', {
    value: function (id, args) { return callNative(id, args); },
    writable: false, enumerable: false, configurable: false,
  });

  function nativeFunction(name, id) {
    const f = function () { return callNative(id, arguments); };
    defineProperty(f, 'name', { value: name });
    return f;
  }

  const created = send('{"op":"context","baked":' + quote(bakedExtensions) + '}');
  const extensions = (created && created.extensions) || [];
  for (let i = 0; i < extensions.length; ++i) {
    try {
      indirectEval(extensions[i]);
    } catch (e) {
      // A page whose Content-Security-Policy forbids eval relies on the extensions baked in below.
    }
  }

  // The context's own globals are set after the extensions have run, by the tail of this script.
  const globals = (created && created.globals) || [];
  defineProperty(window, '__quillmereGlobals', {
    configurable: true,
    value: function () {
      delete window.__quillmereGlobals;
      for (let i = 0; i < globals.length; ++i) {
        const entry = globals[i];
        const value = entry.fn ? nativeFunction(entry.name, entry.fn) : decode(entry.value);
        try {
          defineProperty(window, entry.name, {
            value: value, writable: !entry.readOnly, enumerable: !entry.dontEnum,
            configurable: !entry.dontDelete,
          });
        } catch (e) {
        }
      }
    },
  });
})();
/*BAKED_SOURCES*/
if (window.__quillmereGlobals) window.__quillmereGlobals();
