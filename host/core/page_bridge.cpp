/*
 * Builds the JavaScript that ties a page to the host. bridge_script fills in a template that, on
 * the app's origin only, defines the internals object and a hidden hook function. Calls from the
 * page leave as POST requests under /__ipc/; events come back when the text from
 * event_delivery_script runs in the page and calls that hook. Both functions need the same hook
 * name, or events are dropped without an error. Values enter the script text as JSON, so a quote
 * inside one cannot end a literal early.
 */
#include "page_bridge.hpp"

namespace nolt {

namespace {

// Kept as one literal so the page sees exactly what is tested. Placeholders: @LABEL@, @VERSION@,
// @HOOK@ (each a JSON string literal), @ORIGIN@.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  'use strict';
  if (location.protocol + '//' + location.host !== @ORIGIN@) return;
  if (Object.prototype.hasOwnProperty.call(window, '__NOLT_INTERNALS__')) return;
  var fetchFn = window.fetch.bind(window);
  var origin = @ORIGIN@;
  var listeners = new Map();

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  function invoke(name, args, options) {
    var headers = {};
    var extra = options && options.headers;
    if (extra) Object.keys(extra).forEach(function (k) { headers[k] = String(extra[k]); });
    var body;
    if (isBytes(args)) {
      headers['content-type'] = 'application/octet-stream';
      body = args;
    } else {
      headers['content-type'] = 'application/json';
      body = JSON.stringify(args === undefined ? {} : args);
    }
    return fetchFn(origin + '/__ipc/' + encodeURIComponent(name), { method: 'POST', headers: headers, body: body })
      .then(function (res) {
        var type = res.headers.get('content-type') || '';
        if (res.ok && type.indexOf('application/octet-stream') === 0) return res.arrayBuffer();
        return res.text().then(function (text) {
          var value = text === '' ? null : JSON.parse(text);
          if (res.ok) return value;
          throw value;
        });
      });
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = { fn: handler };
    set.add(entry);
    return invoke('plugin:event|listen', { event: event }).then(function () {
      var done = false;
      return function unlisten() {
        if (done) return;
        done = true;
        set.delete(entry);
        invoke('plugin:event|unlisten', { event: event }).catch(function () {});
      };
    }, function (err) {
      set.delete(entry);
      throw err;
    });
  }

  function deliver(message) {
    var set = listeners.get(message.event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try {
        entry.fn({ event: message.event, payload: message.payload, source: message.source });
      } catch (e) {
        console.error(e);
      }
    });
  }

  Object.defineProperty(window, @HOOK@, { value: deliver, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, '__NOLT_INTERNALS__', {
    value: Object.freeze({
      shell: true,
      label: @LABEL@,
      os: 'linux',
      version: @VERSION@,
      invoke: invoke,
      listen: listen,
      emit: function (event, payload) {
        return invoke('plugin:event|emit', { event: event, payload: payload === undefined ? null : payload })
          .then(function () {});
      },
      emitTo: function (label, event, payload) {
        return invoke('plugin:event|emit_to', { target: label, event: event, payload: payload === undefined ? null : payload })
          .then(function () {});
      }
    }),
    enumerable: false,
    configurable: false,
    writable: false
  });
})();
)JS";

// The result carries its own double quotes, which is why the placeholders stand unquoted in the
// template.
std::string js_string(std::string_view s) {
    // JSON text is a valid JavaScript literal; ASCII-only output keeps U+2028/2029 and bad
    // UTF-8 from breaking the script.
    return nlohmann::json(std::string(s)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty: an empty one matches at every position and
// the loop would not end.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
}

}  // namespace

bool is_app_uri(std::string_view uri) {
    if (!uri.starts_with(kAppOrigin)) return false;
    std::string_view rest = uri.substr(kAppOrigin.size());
    // The character after the origin must end the host name. With the prefix test alone, a host
    // called localhost.example would pass; here its '.' fails.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// The finished script does nothing when it is run a second time in the same page. It binds fetch
// at the start, so a page that later replaces window.fetch does not change the bridge. Its invoke
// sends bytes as an octet stream and anything else as JSON, with missing arguments as {}, and a
// failed reply rejects with the parsed body. Its listen records the handler before asking the
// host, so an event that arrives meanwhile is not lost, and removes it again if the request fails.
std::string bridge_script(std::string_view label, std::string_view version, std::string_view hook) {
    std::string script(kBridgeTemplate);
    replace_all(script, "@ORIGIN@", js_string(kAppOrigin));
    replace_all(script, "@LABEL@", js_string(label));
    replace_all(script, "@VERSION@", js_string(version));
    replace_all(script, "@HOOK@", js_string(hook));
    return script;
}

std::string event_delivery_script(std::string_view hook, std::string_view event, const nlohmann::json& payload,
                                  std::string_view source) {
    // An event "tick" with payload 3 from "main" becomes
    // {"event":"tick","payload":3,"source":"main"}, which is the object deliver reads.
    nlohmann::json message = {{"event", std::string(event)}, {"payload", payload}, {"source", std::string(source)}};
    std::string text = message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    std::string h = js_string(hook);
    // The typeof test turns delivery into a no-op on a page where the bridge did not install its
    // hook, and the wrapping function keeps h out of the page's globals.
    return "(function(){var h=window[" + h + "];if(typeof h==='function')h(" + text + ");})();";
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char c : name) {
        // Explicit ranges keep the locale out of the decision and refuse each byte of a non-ASCII
        // character. A name with a '|' in it also fails here.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace nolt
