/* The battery's own definitions of the C library's allocation, locking, sleeping and I/O
 * functions. The executable exports them (see realtime.dynlist), so the module it loads with
 * dlopen binds to these before the C library's. Each one forwards to the real function; on a
 * thread that the battery has armed, it first records who called it.
 *
 * Nothing here may allocate, lock or print while it records: a fixed table of sites, filled with
 * atomics, and a flag per thread so that a hook reached from inside a hook stays silent. */
#define _GNU_SOURCE
#include "RealtimeWatch.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if !RTWATCH_HOOKS

/* Without hooks nothing is ever recorded, so a zero from the queries below means "not watched"
   rather than "no calls". This answer is what tells the two apart. */
int rtwatch_available(void) {
    return 0;
}
void rtwatch_start(void) {}
void rtwatch_stop(void) {}
void rtwatch_enter(int entry) {
    (void)entry;
}
void rtwatch_leave(void) {}
int rtwatch_armed(void) {
    return 0;
}
uint64_t rtwatch_watched(int entry) {
    (void)entry;
    return 0;
}
int rtwatch_sites(void) {
    return 0;
}
const struct rtwatch_site* rtwatch_site_at(int k) {
    (void)k;
    /* Agrees with rtwatch_sites, which answers 0 here: no index is valid. */
    return NULL;
}
uint64_t rtwatch_lost(void) {
    return 0;
}
void rtwatch_note(const char* function, void* caller) {
    (void)function;
    (void)caller;
}
/* The operators in RealtimeNew.cpp are left out under the same condition, so they do not call
   this. It gives no memory, and its partner below frees none. */
void* rtwatch_allocate(const char* function, void* caller, size_t n, size_t alignment) {
    (void)function;
    (void)caller;
    (void)n;
    (void)alignment;
    return NULL;
}
void rtwatch_release(const char* function, void* caller, void* p) {
    (void)function;
    (void)caller;
    (void)p;
}

#else

#include <execinfo.h>

/* 1 between rtwatch_start and rtwatch_stop. Read and written with atomics, since armed threads
   look at it while another thread may switch it. */
static int watching;
/* Outermost entries per entry point, counted only while watching is on. */
static uint64_t watched[RTWATCH_ENTRIES];
/* Slots are handed out in order and not given back until the next rtwatch_start. A slot's other
   fields may be read only once its ready flag is set. */
static struct rtwatch_site sites[RTWATCH_MAX_SITES];
/* Counts claims, not filled slots: it goes on rising past RTWATCH_MAX_SITES when the table is
   full, so read it through rtwatch_sites, which caps it. */
static int sitesClaimed;
static uint64_t lost; /* calls whose site found no free slot */

/* How many rtwatch_enter calls on this thread are still open; above 0 the thread is armed. */
static _Thread_local int depth;
/* Set by the outermost rtwatch_enter and meaningful only while depth is above 0. */
static _Thread_local int entryOfThread;
/* 1 while this thread is recording, so that an allocation made by backtrace does not record itself
   in turn. */
static _Thread_local int inHook;

int rtwatch_available(void) {
    return 1;
}

/* The tables are cleared with plain memset, so no thread may be recording or reading sites
   meanwhile. Pointers obtained earlier from rtwatch_site_at then see cleared slots. */
void rtwatch_start(void) {
    /* The first backtrace loads the unwinder, which allocates: do it here, unarmed. */
    void* warm[4];
    backtrace(warm, 4);
    memset(sites, 0, sizeof sites);
    memset(watched, 0, sizeof watched);
    __atomic_store_n(&sitesClaimed, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&lost, 0, __ATOMIC_RELAXED);
    /* Switched on last, once the tables are empty and the unwinder is loaded. */
    __atomic_store_n(&watching, 1, __ATOMIC_RELEASE);
}

/* A hook that has already passed the check in rtwatch_note may still finish its record after this,
   so let armed calls return before reading the findings. */
void rtwatch_stop(void) {
    __atomic_store_n(&watching, 0, __ATOMIC_RELEASE);
}

void rtwatch_enter(int entry) {
    /* Nested entries belong to the outer one: RTWATCH_SET_PARAMETER entered inside RTWATCH_PROCESS
       raises depth from 1 to 2, adds nothing to watched, and its calls are filed under
       RTWATCH_PROCESS. */
    if (depth++ == 0) {
        entryOfThread = entry;
        /* An entry outside the table is not counted but still arms the thread. The thread is armed
           even while watching is off, so a start in the middle of a call records the rest of it. */
        if (__atomic_load_n(&watching, __ATOMIC_RELAXED) && entry >= 0 && entry < RTWATCH_ENTRIES)
            __atomic_fetch_add(&watched[entry], 1, __ATOMIC_RELAXED);
    }
}

/* Must pair with an rtwatch_enter on the same thread. One leave too many takes depth to -1, and
   the next enter would only bring it back to 0, leaving that call unwatched. */
void rtwatch_leave(void) {
    --depth;
}

int rtwatch_armed(void) {
    return depth > 0;
}

uint64_t rtwatch_watched(int entry) {
    return entry >= 0 && entry < RTWATCH_ENTRIES
               ? __atomic_load_n(&watched[entry], __ATOMIC_RELAXED)
               : 0;
}

int rtwatch_sites(void) {
    /* After 70 claims on the 64 slots this answers 64; the 6 beyond are in lost. */
    const int n = __atomic_load_n(&sitesClaimed, __ATOMIC_ACQUIRE);
    return n < RTWATCH_MAX_SITES ? n : RTWATCH_MAX_SITES;
}

/* Answers NULL for an index out of range and also for a slot claimed but not yet filled, so a loop
   over the sites has to step over a NULL rather than stop at it. */
const struct rtwatch_site* rtwatch_site_at(int k) {
    if (k < 0 || k >= rtwatch_sites() || !__atomic_load_n(&sites[k].ready, __ATOMIC_ACQUIRE))
        return NULL;
    return &sites[k];
}

uint64_t rtwatch_lost(void) {
    return __atomic_load_n(&lost, __ATOMIC_RELAXED);
}

/* Finds the slot for this function, caller and entry and adds one to it, or claims a new slot and
   fills it. It takes no lock: a slot is written by the thread that claimed it, and afterwards only
   its count changes. */
void rtwatch_note(const char* function, void* caller) {
    /* Unarmed threads leave at the first test, which matters because every malloc in the process
       comes through here. */
    if (depth == 0 || inHook || !__atomic_load_n(&watching, __ATOMIC_RELAXED)) return;
    inHook = 1;
    const int claimed = rtwatch_sites();
    for (int k = 0; k < claimed; ++k) {
        struct rtwatch_site* s = &sites[k];
        /* ready comes first, since the other fields are settled only once it is set. The name is
           compared by address, not by text, so callers must pass strings that outlive the table,
           such as literals. */
        if (__atomic_load_n(&s->ready, __ATOMIC_ACQUIRE) && s->function == function &&
            s->caller == caller && s->entry == entryOfThread) {
            __atomic_fetch_add(&s->count, 1, __ATOMIC_RELAXED);
            inHook = 0;
            return;
        }
    }
    /* Two threads meeting the same new site may take a slot each; the report adds them up. */
    const int k = __atomic_fetch_add(&sitesClaimed, 1, __ATOMIC_ACQ_REL);
    /* Claims 0 to 63 own a slot; claim 64 and later own none. Sites already in the table are found
       by the search above and keep counting, while every further call from a site left out lands
       here again. */
    if (k >= RTWATCH_MAX_SITES) {
        __atomic_fetch_add(&lost, 1, __ATOMIC_RELAXED);
        inHook = 0;
        return;
    }
    struct rtwatch_site* s = &sites[k];
    s->function = function;
    s->caller = caller;
    s->entry = entryOfThread;
    /* This first call is counted by the claim itself, so the search adds only the later ones. */
    s->count = 1;
    /* The number of frames filled, at most RTWATCH_FRAMES. The stack is taken once per slot;
       repeat calls only raise the count. */
    s->depth = backtrace(s->frames, RTWATCH_FRAMES);
    /* Published last: a thread that sees ready set also sees the fields written above it. */
    __atomic_store_n(&s->ready, 1, __ATOMIC_RELEASE);
    inHook = 0;
}

/* The real functions, looked up on first use. dlsym may allocate, which goes to the C library's
 * own allocator below and so never back here. */
#define REAL(name, type)                                                                           \
    static __typeof__(type) real_##name;                                                           \
    if (!real_##name) real_##name = (type)dlsym(RTLD_NEXT, #name)

/* A macro so that the return address is the hook's own, which lies in the code that called it.
   Hooks note before they forward, so recording cannot disturb the errno that the real function
   leaves. */
#define NOTE(name) rtwatch_note(#name, __builtin_return_address(0))

/* Allocation: glibc's own entry points, so that no lookup is needed before the first malloc. */
extern void* __libc_malloc(size_t);
/* These blocks share one heap, so __libc_free can release what any of these functions returned. */
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void __libc_free(void*);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);

void* malloc(size_t n) {
    NOTE(malloc);
    return __libc_malloc(n);
}
void* calloc(size_t count, size_t n) {
    NOTE(calloc);
    return __libc_calloc(count, n);
}
void* realloc(void* p, size_t n) {
    NOTE(realloc);
    return __libc_realloc(p, n);
}
void* reallocarray(void* p, size_t count, size_t n) {
    NOTE(reallocarray);
    /* Refuses a product that would wrap. With 64-bit sizes and n = 16 the limit is 2^60 - 1, and a
       count of 2^60 would multiply to 0. Testing n first avoids dividing by zero. On refusal p is
       untouched and still belongs to the caller. */
    if (n && count > SIZE_MAX / n) return NULL;
    return __libc_realloc(p, count * n);
}
void free(void* p) {
    /* Freeing null does nothing, so it is not held against the caller. */
    if (p) NOTE(free);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    NOTE(memalign);
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(size_t alignment, size_t n) {
    NOTE(aligned_alloc);
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    NOTE(posix_memalign);
    /* The alignment must be a power of two no smaller than a pointer. 16 & 15 is 0 and passes; 24
       & 23 is 16 and is refused. Errors are returned as codes, and *out is written only on
       success. */
    if (alignment < sizeof(void*) || (alignment & (alignment - 1))) return 22; /* EINVAL */
    void* p = __libc_memalign(alignment, n);
    if (!p) return 12; /* ENOMEM */
    *out = p;
    return 0;
}
void* valloc(size_t n) {
    NOTE(valloc);
    return __libc_valloc(n);
}
void* pvalloc(size_t n) {
    NOTE(pvalloc);
    return __libc_pvalloc(n);
}

/* Called by the C++ allocation operators, which the battery defines in RealtimeNew.cpp. */
void* rtwatch_allocate(const char* function, void* caller, size_t n, size_t alignment) {
    /* The operator passes its own caller on; a return address taken here would lie in the
       operator. */
    rtwatch_note(function, caller);
    /* C++ wants a non-null pointer from new even for zero bytes, so one byte is asked for. */
    if (n == 0) n = 1;
    return alignment ? __libc_memalign(alignment, n) : __libc_malloc(n);
}
void rtwatch_release(const char* function, void* caller, void* p) {
    /* Deleting null is allowed and does nothing, so only real releases are recorded. */
    if (p) rtwatch_note(function, caller);
    __libc_free(p);
}

/* Forwarders with the real function's signature: F(returned, name, parameters, arguments). */
#define FORWARD(ret, name, params, args)                                                           \
    ret name params {                                                                              \
        NOTE(name);                                                                                \
        REAL(name, ret(*) params);                                                                 \
        return real_##name args;                                                                   \
    }

/* Has to be as wide as the C library's offset type, because the forwarders pass it by value. */
typedef long off_type;
/* Left incomplete: the forwarders only hand these pointers on, so they need neither the layout nor
   the headers that declare the real types. */
struct opaque;

FORWARD(void*, mmap, (void* a, size_t n, int prot, int flags, int fd, off_type off),
        (a, n, prot, flags, fd, off))
FORWARD(void*, mmap64, (void* a, size_t n, int prot, int flags, int fd, off_type off),
        (a, n, prot, flags, fd, off))
FORWARD(int, munmap, (void* a, size_t n), (a, n))
FORWARD(int, brk, (void* a), (a))
FORWARD(void*, sbrk, (intptr_t n), (n))

void* mremap(void* old, size_t oldSize, size_t newSize, int flags, ...) {
    NOTE(mremap);
    /* Variable arguments cannot be passed on by name, so this hook is written out by hand. The
       pointer type keeps the "..." so that the call follows the convention for variadic functions. */
    REAL(mremap, void* (*)(void*, size_t, size_t, int, ...));
    va_list more;
    va_start(more, flags);
    void* at = va_arg(more, void*); /* only read by the kernel when MREMAP_FIXED asks for it */
    va_end(more);
    return real_mremap(old, oldSize, newSize, flags, at);
}

/* Locking and waiting. */
FORWARD(int, pthread_mutex_lock, (struct opaque * m), (m))
FORWARD(int, pthread_mutex_trylock, (struct opaque * m), (m))
FORWARD(int, pthread_mutex_timedlock, (struct opaque * m, const struct opaque* t), (m, t))
FORWARD(int, pthread_mutex_clocklock, (struct opaque * m, int c, const struct opaque* t), (m, c, t))
FORWARD(int, pthread_rwlock_rdlock, (struct opaque * l), (l))
FORWARD(int, pthread_rwlock_wrlock, (struct opaque * l), (l))
FORWARD(int, pthread_rwlock_tryrdlock, (struct opaque * l), (l))
FORWARD(int, pthread_rwlock_trywrlock, (struct opaque * l), (l))
FORWARD(int, pthread_rwlock_timedrdlock, (struct opaque * l, const struct opaque* t), (l, t))
FORWARD(int, pthread_rwlock_timedwrlock, (struct opaque * l, const struct opaque* t), (l, t))
FORWARD(int, pthread_spin_lock, (struct opaque * l), (l))
FORWARD(int, pthread_cond_wait, (struct opaque * c, struct opaque* m), (c, m))
FORWARD(int, pthread_cond_timedwait, (struct opaque * c, struct opaque* m, const struct opaque* t),
        (c, m, t))
FORWARD(int, pthread_cond_clockwait,
        (struct opaque * c, struct opaque* m, int clock, const struct opaque* t), (c, m, clock, t))
FORWARD(int, pthread_cond_signal, (struct opaque * c), (c))
FORWARD(int, pthread_cond_broadcast, (struct opaque * c), (c))
FORWARD(int, pthread_join, (unsigned long t, void** r), (t, r))
FORWARD(int, pthread_create,
        (unsigned long* t, const struct opaque* a, void* (*f)(void*), void* arg), (t, a, f, arg))
FORWARD(int, sem_wait, (struct opaque * s), (s))
FORWARD(int, sem_trywait, (struct opaque * s), (s))
FORWARD(int, sem_timedwait, (struct opaque * s, const struct opaque* t), (s, t))
FORWARD(int, sem_clockwait, (struct opaque * s, int c, const struct opaque* t), (s, c, t))
FORWARD(int, sem_post, (struct opaque * s), (s))

/* Futex waits and any other raw system call. */
long syscall(long number, ...) {
    NOTE(syscall);
    REAL(syscall, long (*)(long, ...));
    va_list more;
    va_start(more, number);
    /* Linux system calls take at most six arguments. How many were given is unknown here, so six
       are always read and passed on, and the kernel ignores those the call does not use. */
    long a[6];
    for (int k = 0; k < 6; ++k)
        a[k] = va_arg(more, long);
    va_end(more);
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* Sleeping and yielding. */
FORWARD(unsigned, sleep, (unsigned s), (s))
FORWARD(int, usleep, (unsigned us), (us))
FORWARD(int, nanosleep, (const struct opaque* t, struct opaque* rest), (t, rest))
FORWARD(int, clock_nanosleep, (int c, int flags, const struct opaque* t, struct opaque* rest),
        (c, flags, t, rest))
FORWARD(int, sched_yield, (void), ())

/* Files, sockets and terminals. */
int open(const char* path, int flags, ...) {
    NOTE(open);
    REAL(open, int (*)(const char*, int, ...));
    va_list more;
    va_start(more, flags);
    /* The caller gives a mode only when a file may be created. Flags 0101 (write and create) &
       0100 is nonzero, so the mode is read; flags 0 read none and pass 0, which the real function
       ignores. */
    const unsigned mode = (flags & 0100 /* O_CREAT */) || (flags & 020000000 /* O_TMPFILE */)
                              ? va_arg(more, unsigned)
                              : 0;
    va_end(more);
    return real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    NOTE(open64);
    REAL(open64, int (*)(const char*, int, ...));
    va_list more;
    va_start(more, flags);
    /* The same two flag bits as in open decide whether a mode was given. */
    const unsigned mode = (flags & 0100) || (flags & 020000000) ? va_arg(more, unsigned) : 0;
    va_end(more);
    return real_open64(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    NOTE(openat);
    REAL(openat, int (*)(int, const char*, int, ...));
    va_list more;
    va_start(more, flags);
    const unsigned mode = (flags & 0100) || (flags & 020000000) ? va_arg(more, unsigned) : 0;
    va_end(more);
    return real_openat(dir, path, flags, mode);
}
int fcntl(int fd, int command, ...) {
    NOTE(fcntl);
    REAL(fcntl, int (*)(int, int, ...));
    va_list more;
    va_start(more, command);
    void* argument = va_arg(more, void*); /* an int or a pointer: passed on in the same register */
    va_end(more);
    return real_fcntl(fd, command, argument);
}
int ioctl(int fd, unsigned long request, ...) {
    NOTE(ioctl);
    REAL(ioctl, int (*)(int, unsigned long, ...));
    va_list more;
    va_start(more, request);
    /* Read whether or not the request takes an argument, and passed on unchanged, as in fcntl. */
    void* argument = va_arg(more, void*);
    va_end(more);
    return real_ioctl(fd, request, argument);
}

/* Fixed parameters from here on, so the macro can build the whole hook. */
FORWARD(int, creat, (const char* path, unsigned mode), (path, mode))
FORWARD(int, close, (int fd), (fd))
FORWARD(long, read, (int fd, void* b, size_t n), (fd, b, n))
FORWARD(long, write, (int fd, const void* b, size_t n), (fd, b, n))
FORWARD(long, pread, (int fd, void* b, size_t n, off_type off), (fd, b, n, off))
FORWARD(long, pwrite, (int fd, const void* b, size_t n, off_type off), (fd, b, n, off))
FORWARD(long, pread64, (int fd, void* b, size_t n, off_type off), (fd, b, n, off))
FORWARD(long, pwrite64, (int fd, const void* b, size_t n, off_type off), (fd, b, n, off))
FORWARD(long, readv, (int fd, const struct opaque* v, int n), (fd, v, n))
FORWARD(long, writev, (int fd, const struct opaque* v, int n), (fd, v, n))
FORWARD(off_type, lseek, (int fd, off_type off, int whence), (fd, off, whence))
FORWARD(int, fsync, (int fd), (fd))
FORWARD(int, stat, (const char* path, struct opaque* st), (path, st))
FORWARD(int, fstat, (int fd, struct opaque* st), (fd, st))
FORWARD(int, lstat, (const char* path, struct opaque* st), (path, st))
FORWARD(int, access, (const char* path, int mode), (path, mode))
FORWARD(int, unlink, (const char* path), (path))
FORWARD(int, socket, (int domain, int type, int protocol), (domain, type, protocol))
FORWARD(int, connect, (int fd, const struct opaque* a, unsigned n), (fd, a, n))
FORWARD(int, accept, (int fd, struct opaque* a, unsigned* n), (fd, a, n))
FORWARD(long, send, (int fd, const void* b, size_t n, int flags), (fd, b, n, flags))
FORWARD(long, sendto,
        (int fd, const void* b, size_t n, int flags, const struct opaque* a, unsigned an),
        (fd, b, n, flags, a, an))
FORWARD(long, sendmsg, (int fd, const struct opaque* m, int flags), (fd, m, flags))
FORWARD(long, recv, (int fd, void* b, size_t n, int flags), (fd, b, n, flags))
FORWARD(long, recvfrom, (int fd, void* b, size_t n, int flags, struct opaque* a, unsigned* an),
        (fd, b, n, flags, a, an))
FORWARD(long, recvmsg, (int fd, struct opaque* m, int flags), (fd, m, flags))
FORWARD(int, poll, (struct opaque * fds, unsigned long n, int timeout), (fds, n, timeout))
FORWARD(int, ppoll,
        (struct opaque * fds, unsigned long n, const struct opaque* t, const struct opaque* mask),
        (fds, n, t, mask))
FORWARD(int, select,
        (int n, struct opaque* r, struct opaque* w, struct opaque* e, struct opaque* t),
        (n, r, w, e, t))
FORWARD(int, pselect,
        (int n, struct opaque* r, struct opaque* w, struct opaque* e, const struct opaque* t,
         const struct opaque* mask),
        (n, r, w, e, t, mask))
FORWARD(int, epoll_wait, (int fd, struct opaque* events, int n, int timeout),
        (fd, events, n, timeout))

/* Standard I/O: the C library reaches the system from inside, past the hooks above. */
typedef struct opaque stream;
/* Each call is recorded even when it only touches the stream's buffer and no system call follows. */
FORWARD(stream*, fopen, (const char* path, const char* mode), (path, mode))
FORWARD(stream*, fopen64, (const char* path, const char* mode), (path, mode))
FORWARD(stream*, fdopen, (int fd, const char* mode), (fd, mode))
FORWARD(int, fclose, (stream * f), (f))
FORWARD(int, fflush, (stream * f), (f))
FORWARD(size_t, fread, (void* b, size_t size, size_t n, stream* f), (b, size, n, f))
FORWARD(size_t, fwrite, (const void* b, size_t size, size_t n, stream* f), (b, size, n, f))
FORWARD(char*, fgets, (char* b, int n, stream* f), (b, n, f))
FORWARD(int, fgetc, (stream * f), (f))
FORWARD(int, getc, (stream * f), (f))
FORWARD(int, fputc, (int c, stream* f), (c, f))
FORWARD(int, putc, (int c, stream* f), (c, f))
FORWARD(int, putchar, (int c), (c))
FORWARD(int, fputs, (const char* s, stream* f), (s, f))
FORWARD(int, puts, (const char* s), (s))
FORWARD(int, vfprintf, (stream * f, const char* format, va_list a), (f, format, a))
FORWARD(int, vprintf, (const char* format, va_list a), (format, a))
FORWARD(int, __vfprintf_chk, (stream * f, int flag, const char* format, va_list a),
        (f, flag, format, a))

/* The formatted ones, with and without the fortified entry points' flag. */
static int toStdout(const char* format, va_list a) {
    /* Looks up the C library's vprintf past the hook of that name above, so one printf is recorded
       once, under its own name and caller. */
    REAL(vprintf, int (*)(const char*, va_list));
    return real_vprintf(format, a);
}
static int toStream(stream* f, const char* format, va_list a) {
    REAL(vfprintf, int (*)(stream*, const char*, va_list));
    return real_vfprintf(f, format, a);
}
/* Must end a function body, as it returns. The call argument has to use the name a, the list
   declared here, and runs between va_start and va_end. */
#define FORWARD_FORMAT(last, call)                                                                 \
    va_list a;                                                                                     \
    va_start(a, last);                                                                             \
    const int n = call;                                                                            \
    va_end(a);                                                                                     \
    return n

int printf(const char* format, ...) {
    NOTE(printf);
    FORWARD_FORMAT(format, toStdout(format, a));
}
int fprintf(stream* f, const char* format, ...) {
    NOTE(fprintf);
    FORWARD_FORMAT(format, toStream(f, format, a));
}
int __printf_chk(int flag, const char* format, ...) {
    /* Recorded under the plain name, so code built with fortification reports the same function as
       code built without. The flag is not passed on: the text goes through plain vprintf. */
    NOTE(printf);
    (void)flag;
    FORWARD_FORMAT(format, toStdout(format, a));
}
int __fprintf_chk(stream* f, int flag, const char* format, ...) {
    /* Named and forwarded like fprintf, for the same reason. */
    NOTE(fprintf);
    (void)flag;
    FORWARD_FORMAT(format, toStream(f, format, a));
}

#endif
