// Keeps the page's files once visited, so that it opens and converts without a network. The
// page changes with each version, whose name this cache carries.
"use strict";

const Cache = "sec2qlm-@VERSION@";
const Files = ["./", "index.html", "manifest.webmanifest", "sec2qlm-48.png", "sec2qlm-128.png",
               "sec2qlm-256.png"];

self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(Cache).then((cache) => cache.addAll(Files)));
    self.skipWaiting();
});

self.addEventListener("activate", (event) => {
    event.waitUntil(caches.keys().then((names) => Promise.all(
        names.filter((name) => name !== Cache).map((name) => caches.delete(name)))));
    self.clients.claim();
});

self.addEventListener("fetch", (event) => {
    if (event.request.method !== "GET")
        return;
    event.respondWith(caches.match(event.request, { ignoreSearch: true })
        .then((kept) => kept || fetch(event.request)));
});
