#pragma once

namespace rc::ring {
class RingWindowManager;
}

namespace rc::ring::live {

// Installs the ring window commands whose windows live here: "Информация о полукомплекте", "Текущее
// состояние", "Состояние SNCP", "Восстановить контроль управления", "Задать резервный тракт" and "Сброс
// полукомплекта ". The small dialogs are kept windows of the shell (created on first use).
void installLiveWindows(RingWindowManager& rings);

} // namespace rc::ring::live
