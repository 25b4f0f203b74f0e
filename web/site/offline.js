// Service worker: keeps the page's own files so that the page opens and works
// with no server and no network. Each file is asked of the server first (a
// rebuilt page shows at once) and taken from the cache when that fails.
'use strict';

const CACHE = 'kalvoren-page';
const FILES = ['./', 'index.html', 'style.css', 'texts.js', 'app.js', 'worker.js', 'kalvoren.js',
               'kalvoren.wasm', 'icon.png', 'icon-192.png', 'icon-512.png', 'manifest.webmanifest'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(request);
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      const kept = await cache.match(request, {ignoreSearch: true});
      if (kept) return kept;
      throw error;
    }
  })());
});
