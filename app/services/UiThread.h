#pragma once

#include <functional>
#include <memory>

// Work handed from service threads to the UI thread.
namespace obpublic {

// Queues fn to run on the UI thread (the default main context) once it is back in its
// loop; callable from any thread, never runs fn before returning. What fn touches must
// still exist then: capture a Liveness and check it.
void InvokeOnUiThread(std::function<void()> fn);

// A flag shared by an object and the calls it queued: cleared on the UI thread when the
// object goes, read there when a call runs.
using Liveness = std::shared_ptr<bool>;
inline Liveness MakeLiveness() {
    return std::make_shared<bool>(true);
}

} // namespace obpublic
