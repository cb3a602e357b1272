// What every data class of the QXData server shares: its type library, the unset
// markers of its properties, the recordset type its reads return and the declaration
// form of its properties. Constants and a macro only.
//
// Conventions of every interface under common/data/ (one per class; each is the class's
// default interface, named after the class with a leading underscore):
//  - A property X is read by `X()` and written by `put_X(value)` (QX_DATA_PROPERTY). Both
//    store and return the value unchanged and never fail; a property holds its unset
//    marker (kUnsetLong or kUnsetText) until it is written, and the writers treat a
//    property that holds its marker as not set.
//  - Whole numbers are 32-bit (Long), except ClassPollRslt's PLACK (16-bit); keys and
//    dates that a method takes as text are texts.
//  - A method that fails records the failure as the calling thread's last-error text
//    (read and cleared by GetLastError) and throws com::Error whose description ends
//    with " Error in " and the failing method's tag ("ClassService.Save"). A Long result
//    of 1 means done; other values are named by each method.
//  - A returned recordset belongs to the caller. A null result is named where it can
//    happen without an error.
//  - Objects are created by ProgID ("QXData.ClassService", ...) and used on the thread
//    that created them; all objects of one thread share that thread's one connection
//    to the database.
#ifndef QX_COMMON_DATA_DATA_CLASS_H_
#define QX_COMMON_DATA_DATA_CLASS_H_

#include <cstdint>
#include <string>

#include "platform/ado/recordset.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

namespace qx {

inline constexpr com::Guid kLibidQXData = com::MakeGuid("{895D553F-63FA-43CC-8F6E-B1792CFC1D7B}");

// The values of a property that was not given one.
inline constexpr int32_t kUnsetLong = -1;
inline constexpr char kUnsetText[] = "#@";

using RecordsetPtr = com::ComPtr<ado::Recordset>;

}  // namespace qx

// Declares the read and write accessors of one property of a data class interface.
#define QX_DATA_PROPERTY(Type, Name) \
  virtual Type Name() = 0;           \
  virtual void put_##Name(Type value) = 0;

#endif  // QX_COMMON_DATA_DATA_CLASS_H_
