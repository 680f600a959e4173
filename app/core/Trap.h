#pragma once

#include <QString>

#include <functional>

namespace kit {

// Runs body. A failure becomes the pending Err and is reported by ShowErr under the label; the
// window stays as the body left it. Returns whether the body ran to its end.
bool trap(const QString& label, const std::function<void()>& body);

}
