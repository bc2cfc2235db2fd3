#pragma once

// Hands the data layer what the machine's settings say: the client library, the login and the
// code page. Every entry point calls it before anything attaches.
void installConnectionParameters();
