// The loading pages' common part: the query's message shown as text and, when "href" is a web
// address, the link to it. Nothing from the query becomes markup.
(function () {
  'use strict';
  var query = new URLSearchParams(window.location.search);
  document.getElementById('message').textContent = query.get('message') || 'Loading...';
  var href = query.get('href') || '';
  if (/^https?:\/\//i.test(href)) {
    var link = document.getElementById('retry');
    link.href = href;
    link.textContent = href;
  }
})();
