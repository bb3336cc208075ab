// Launch at login: the application's login item, mirrored in `loginEnabled`.
#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

// A review build never touches the login item; the user only gets an alert saying why.
void AppModel::setLogin(bool enabled) {
    using platform::LoginItemStatus;
    if (isReviewBuild()) {
        setMessage(UserMessage::make("Available after installation", "Launch at login is held during this local review."));
        return;
    }
    try {
        if (enabled) {
            loginItem_.registerItem();
        } else {
            loginItem_.unregisterItem();
        }
    } catch (const std::exception& error) {
        // After a failed change the toggle follows the item's real status rather than the request,
        // so it cannot show a state the system does not hold.
        setLoginEnabled(loginItem_.status() == LoginItemStatus::enabled);
        fail("Login setting could not be changed", error);
        return;
    }
    setLoginEnabled(loginItem_.status() == LoginItemStatus::enabled);
    // Registration can succeed and still wait for the user's approval: the toggle then reads off,
    // since only `enabled` counts, and the alert says where to allow it.
    if (loginItem_.status() == LoginItemStatus::requiresApproval) {
        setMessage(UserMessage::make("Allow launch at login",
                                     "Enable Vividra in System Settings → General → Login Items & Extensions."));
    }
}

}  // namespace vividra
