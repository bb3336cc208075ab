// One X connection and its property helpers.
#include "Platform/X11/Connection.hpp"

namespace vividra::x11 {

// xcb_connect writes into screenNumber the screen that the display name picks, so ":0.1" gives 1
// and ":0" gives 0. It returns a connection object even when it fails. That failure shows only
// through xcb_connection_has_error, and the object must still be released with xcb_disconnect
// before throwing.
Connection::Connection(const char* display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        throw Unavailable("The X display could not be reached.");
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps through the setup's screen list to the screen the display name chose; for ":0.1" it
    // steps once.
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) xcb_screen_next(&roots);
    screen_ = roots.data;
}

Connection::~Connection() {
    if (connection_) xcb_disconnect(connection_);
}

// xcb_poll_for_event never blocks and returns null once the queue is empty. Each event it returns
// is malloc'd by xcb and is freed here.
void Connection::drainEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
}

// On the first call for a name this sends InternAtom with only_if_exists 0, so the server creates
// the atom if needed, and waits for the reply. Later calls for the same name come from atoms_
// without a round-trip. It throws Unavailable when no reply comes.
xcb_atom_t Connection::atom(std::string_view name) {
    const std::string key(name);
    if (const auto found = atoms_.find(key); found != atoms_.end()) return found->second;
    auto answer = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.c_str()), nullptr));
    if (!answer) throw Unavailable("The X display did not answer.");
    atoms_.emplace(key, answer->atom);
    return answer->atom;
}

std::vector<std::uint32_t> Connection::cardinals(xcb_window_t window, std::string_view property) {
    // long_length counts 4-byte units, so this reads up to 1 << 16 units (256 KiB). A missing
    // property answers with format 0 and so gives an empty vector, the same as a property that is
    // not 32-bit.
    auto answer = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 16),
        nullptr));
    if (!answer || answer->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(answer.get()));
    // xcb_get_property_value_length gives bytes, so dividing by 4 gives the number of 32-bit
    // values.
    return {values, values + xcb_get_property_value_length(answer.get()) / 4};
}

std::optional<std::string> Connection::bytes(xcb_window_t window, std::string_view property) {
    auto answer = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
        nullptr));
    // A missing property has type NONE and gives nullopt. An existing but empty byte property
    // gives "", so callers can tell the two apart. The read is capped at 1 << 20 units (4 MiB).
    if (!answer || answer->type == XCB_ATOM_NONE || answer->format != 8) return std::nullopt;
    const auto* data = static_cast<const char*>(xcb_get_property_value(answer.get()));
    return std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(answer.get())));
}

void Connection::setCardinals(xcb_window_t window, std::string_view property, xcb_atom_t type,
                              std::span<const std::uint32_t> values) {
    // The request is only queued and the old value is replaced whole; flush() or sync() sends it.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
}

void Connection::setBytes(xcb_window_t window, std::string_view property, xcb_atom_t type, std::string_view value) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
}

void Connection::sync() {
    // GetInputFocus is a cheap round-trip. The server handles requests in order, so its reply
    // comes only after every earlier request is done. The reply is freed unread, and free(nullptr)
    // is harmless when no reply came.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

}  // namespace vividra::x11
