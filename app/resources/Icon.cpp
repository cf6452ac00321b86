#include "app/resources/Icon.h"

#include <QString>
#include <array>
#include <mutex>

// The resources live in a static library: registering them by name keeps the linker from dropping them.
static void RegisterNorvalyResources() {
    Q_INIT_RESOURCE(norvaly);
}

namespace norvaly {

QIcon NorvalyIcon() {
    static std::once_flag registered;
    std::call_once(registered, RegisterNorvalyResources);

    static constexpr std::array sizes{16, 22, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (int size : sizes) {
        icon.addFile(QStringLiteral(":/norvaly/norvaly-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace norvaly
