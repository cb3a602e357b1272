// The console's own pictures, drawn rather than shipped: the program icon and the
// picture of the About box. User-interface thread only.
#ifndef QX_CONSOLE_CORE_PROGRAM_ART_H_
#define QX_CONSOLE_CORE_PROGRAM_ART_H_

#include <QIcon>
#include <QPixmap>

namespace console {

QIcon ProgramIcon();
// The About box's picture: a pulse line over a grid, `width` x `height` pixels.
QPixmap AboutPicture(int width, int height);

}  // namespace console

#endif  // QX_CONSOLE_CORE_PROGRAM_ART_H_
