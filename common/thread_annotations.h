// Attributes that let clang's -Wthread-safety check, at compile time, which lock guards
// which state and which functions must hold it. They expand to nothing for other
// compilers. Use them with the lock types of common/mutex.h (the standard library's are
// not annotated here).
#ifndef QX_COMMON_THREAD_ANNOTATIONS_H_
#define QX_COMMON_THREAD_ANNOTATIONS_H_

#if defined(__clang__)
#define QX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QX_THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define QX_CAPABILITY(name) QX_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock for their lifetime.
#define QX_SCOPED_CAPABILITY QX_THREAD_ANNOTATION(scoped_lockable)
// A field read and written only under `lock`.
#define QX_GUARDED_BY(lock) QX_THREAD_ANNOTATION(guarded_by(lock))
// A pointer whose target is read and written only under `lock`.
#define QX_PT_GUARDED_BY(lock) QX_THREAD_ANNOTATION(pt_guarded_by(lock))
// Locks that must be taken before (after) this one.
#define QX_ACQUIRED_BEFORE(...) QX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define QX_ACQUIRED_AFTER(...) QX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A function called with these locks held, and returning with them held.
#define QX_REQUIRES(...) QX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes these locks itself, so must not be called holding them.
#define QX_EXCLUDES(...) QX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes (lets go of) these locks and returns holding (not holding) them.
#define QX_ACQUIRE(...) QX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QX_RELEASE(...) QX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes these locks when it returns `result`.
#define QX_TRY_ACQUIRE(...) QX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that returns only when the lock is held (checked at run time).
#define QX_ASSERT_CAPABILITY(x) QX_THREAD_ANNOTATION(assert_capability(x))
// A function that returns this lock.
#define QX_RETURN_CAPABILITY(x) QX_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis does not check; say why beside each use.
#define QX_NO_THREAD_SAFETY_ANALYSIS QX_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // QX_COMMON_THREAD_ANNOTATIONS_H_
