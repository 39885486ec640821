// Modules are built with hidden symbols; only what is marked here leaves
// the shared object (the entry points and a module's documented exports).
#pragma once

#define KV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
