// How kvhost's allocator (jemalloc, linked into the program) lays out its
// heap. A job of a hundred thousand points is some 300 MB of small objects,
// made on the import's worker thread and then kept, merged, saved and freed
// on the main thread: in 4 KB pages each first touch is a fault of its own
// (with the C library's allocator three in ten of an import's processor
// time went to them). Asking the kernel for transparent huge pages on the
// heap's extents (it gives them on request where it is set to "madvise",
// Debian's default) turns those faults into a few hundred. Pages freed are
// given back to the kernel within a second (by default jemalloc keeps them
// for ten and then only marks them as reclaimable, so a session server that
// relayed a few hundred megabytes of files stayed that much larger while
// idle); an import keeps what it allocates, so this costs it nothing
// measurable. jemalloc reads this text when it starts, before main, so
// every thread and module of the process allocates under it; MALLOC_CONF in
// the environment still overrides it for a run, and the programs kvhost
// starts never see it.
extern "C" {
__attribute__((used, visibility("default"))) const char* malloc_conf = "thp:always,metadata_thp:auto,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
