// Keeps the page's files once visited, so that it opens and converts without a network. The
// page changes with each version, whose name this cache carries.
"use strict";

const Cache = "sec2qlm-@VERSION@";
const Files = ["./", "index.html", "manifest.webmanifest", "sec2qlm-48.png", "sec2qlm-128.png",
               "sec2qlm-256.png"];

// Each file is fetched anew from the site, not taken from the browser's cache, which may keep
// the version before for a long while.
self.addEventListener("install", (event) => {
    event.waitUntil(caches.open(Cache).then((cache) =>
        cache.addAll(Files.map((file) => new Request(file, { cache: "reload" })))));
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
    // From this version's own files: another version's, kept until this one is active, would
    // answer first.
    event.respondWith(caches.open(Cache)
        .then((cache) => cache.match(event.request, { ignoreSearch: true }))
        .then((kept) => kept || fetch(event.request)));
});
