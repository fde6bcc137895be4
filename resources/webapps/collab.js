// The collaboration pages' common part: loads the collaboration service's script library whose
// address the program's server gives (collab-library.json, the provisioned one; an address in
// the page's query is never loaded), hands it the page's query and a way to report to the
// program, and passes on what the program asks of the page. Without the library the page says
// the service is unreachable.
(function () {
  'use strict';
  var state = document.getElementById('state');
  var query = new URLSearchParams(window.location.search);
  var service = null;
  var waiting = [];
  var unreachable = false;

  function show(text) { state.textContent = text; }
  function fail() {
    unreachable = true;
    waiting = [];
    document.body.className = 'unreachable';
    show('The collaboration service is unreachable.');
  }
  function run(name, args) {
    if (service && typeof service[name] === 'function') service[name].apply(service, args);
  }
  // The program calls these by name; until the library runs they wait.
  ['startTimelineUsingService', 'markCurrentChatBinderAsReadUsingService',
   'markCurrentStreamBinderAsReadUsingService', 'getChats', 'getStreams',
   'showKolvexViewAllMeets'].forEach(function (name) {
    window[name] = function () {
      var args = Array.prototype.slice.call(arguments);
      if (service) run(name, args);
      else if (!unreachable) waiting.push([name, args]);
    };
  });
  function report(event) {
    if (window.OrliskDialcraft) window.OrliskDialcraft.sendQuery(event);
  }

  function load(library) {
    if (!/^https:\/\//i.test(library) &&
        !/^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?\//i.test(library)) {
      fail();
      return;
    }
    var options = {};
    query.forEach(function (value, key) { options[key] = value; });
    var script = document.createElement('script');
    script.src = library;
    script.onerror = fail;
    script.onload = function () {
      try {
        if (typeof window.collabService !== 'function') throw new Error('no service');
        service = window.collabService(document.body.getAttribute('data-view'), options,
                                       {report: report, show: show}) || {};
      } catch (e) {
        fail();
        return;
      }
      show('');
      waiting.forEach(function (call) { run(call[0], call[1]); });
      waiting = [];
    };
    document.head.appendChild(script);
  }

  fetch('/collab-library.json', {cache: 'no-store'})
    .then(function (reply) { return reply.ok ? reply.json() : {}; })
    .then(function (document) { load(typeof document.url === 'string' ? document.url : ''); },
          fail);
})();
