// Reports the page's readiness to the app.
window.addEventListener("load", function () {
  if (window.Kinet && window.Kinet.call) window.Kinet.call("loaded=" + document.title);
});
