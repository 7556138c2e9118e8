#pragma once

#include <QIcon>
#include <QPixmap>

namespace rc::shell {

// The control centre's pictures, drawn at run time: a ring of half-sets.
QIcon applicationIcon();
QPixmap ringPicture(int size);

} // namespace rc::shell
