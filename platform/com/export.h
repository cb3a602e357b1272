// Marks the symbols of the shared platform libraries that every module of a process
// uses, so that servers built with hidden visibility still reach them.
#ifndef QX_PLATFORM_COM_EXPORT_H_
#define QX_PLATFORM_COM_EXPORT_H_

#define QX_EXPORT __attribute__((visibility("default")))

#endif  // QX_PLATFORM_COM_EXPORT_H_
