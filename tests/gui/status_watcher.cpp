/*
 * Stands in for a desktop tray host on the session bus. A background thread takes the watcher
 * name, exports a watcher object and records the latest item that registers with it. The
 * constructor blocks until that thread has tried for the name, and `ready_` holds whether it
 * became primary owner. `wait_for_item` waits on the shared mutex and condition variable for a
 * registration. `item_text`, `menu` and `click` then query the item and its dbusmenu synchronously
 * from the caller's thread, over the connection the thread opened.
 */
#include "status_watcher.hpp"

#include <gio/gio.h>

#include <chrono>

namespace tolvek::test {

namespace {

// Only the first, and only, interface here is exported. Of its methods, only
// `RegisterStatusNotifierItem` changes anything.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

// Shared by the bus thread and callers. `mutex` guards `started`, `owned`, `item_bus` and
// `item_path`, and `changed` wakes waiters on start-up and on each registration.
struct StatusWatcher::State {
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool owned = false;
  std::string item_bus;
  std::string item_path;

  // Every method call gets an empty reply, so `RegisterStatusNotifierHost` is accepted and
  // ignored. A second item registering overwrites the first.
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (std::string_view(method) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      std::lock_guard lock(state.mutex);
      // An item names either its object path (then the sender is its bus name) or its bus name.
      if (service[0] == '/') {
        state.item_bus = sender;
        state.item_path = service;
      } else {
        // A bus-name registration gets the conventional default path. For example,
        // "org.example.Item" becomes bus "org.example.Item" with path "/StatusNotifierItem".
        state.item_bus = service;
        state.item_path = "/StatusNotifierItem";
      }
      state.changed.notify_all();
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // A host is always claimed registered, so an item sees a tray. Any other property name falls
  // through to the item list, which is empty until an item registers and otherwise holds the bus
  // name and path joined, such as ":1.7/StatusNotifierItem".
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                               GError**, gpointer data) {
    auto& state = *static_cast<State*>(data);
    const std::string_view property = name;
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    std::lock_guard lock(state.mutex);
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    if (!state.item_bus.empty()) {
      g_variant_builder_add(&items, "s", (state.item_bus + state.item_path).c_str());
    }
    return g_variant_builder_end(&items);
  }
};

StatusWatcher::StatusWatcher() : state_(new State) {
  state_->context = g_main_context_new();
  state_->loop = g_main_loop_new(state_->context, FALSE);
  state_->node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  // The lambda copies the raw `State` pointer. The destructor joins the thread before deleting it.
  thread_ = std::thread([state = state_] {
    g_main_context_push_thread_default(state->context);
    // The context is pushed first so the object's callbacks, registered below from this thread,
    // are dispatched on this thread's loop.
    state->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool owned = false;
    if (state->bus != nullptr) {
      // Static, because GLib keeps using the vtable pointer for as long as the object stays
      // registered.
      static const GDBusInterfaceVTable table{&State::on_call, &State::on_property, nullptr, {}};
      g_dbus_connection_register_object(state->bus, "/StatusNotifierWatcher", state->node->interfaces[0],
                                        &table, state, nullptr, nullptr);
      // If another watcher already holds the name, the answer is not 1, `owned` stays false and
      // `ready_` reports false.
      GVariant* answer = g_dbus_connection_call_sync(
          state->bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */),
          G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (answer != nullptr) {
        guint32 result = 0;
        g_variant_get(answer, "(u)", &result);
        owned = result == 1;  // primary owner
        g_variant_unref(answer);
      }
    }
    {
      std::lock_guard lock(state->mutex);
      state->started = true;
      state->owned = owned;
    }
    state->changed.notify_all();
    // Without the name the thread ends right after reporting, and calls are then never served.
    if (owned) g_main_loop_run(state->loop);
    g_main_context_pop_thread_default(state->context);
  });
  std::unique_lock lock(state_->mutex);
  // The wait lasts only until the thread has reported, which can include the 5 s timeout of
  // `RequestName`.
  state_->changed.wait(lock, [&] { return state_->started; });
  ready_ = state_->owned;
}

StatusWatcher::~StatusWatcher() {
  // The thread only returns once the loop stops, so quitting must come before the join, or the
  // join would wait forever.
  g_main_loop_quit(state_->loop);
  thread_.join();
  if (state_->bus != nullptr) g_object_unref(state_->bus);
  g_dbus_node_info_unref(state_->node);
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
  delete state_;
}

// Returns at once if an item has already registered. Otherwise it gives `nullopt` once `seconds`
// pass.
std::optional<std::string> StatusWatcher::wait_for_item(int seconds) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, std::chrono::seconds(seconds),
                                [&] { return !state_->item_bus.empty(); })) {
    return std::nullopt;
  }
  return state_->item_bus + state_->item_path;
}

namespace {

// Unwraps the `(v)` reply of Properties.Get. The caller owns the returned value, and a failed call
// or the 5 s timeout gives `nullptr`.
GVariant* get_property(GDBusConnection* bus, const std::string& name, const std::string& path,
                       const char* interface, const std::string& property) {
  GVariant* answer =
      g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", interface, property.c_str()), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (answer == nullptr) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(answer, "(v)", &value);
  g_variant_unref(answer);
  return value;
}

}  // namespace

// Bus name and path are copied under the lock, and the call is made without it, so the bus thread
// can still take registrations. A missing property or a non-string type gives an empty string.
std::string StatusWatcher::item_text(const std::string& property) {
  std::string bus;
  std::string path;
  {
    std::lock_guard lock(state_->mutex);
    bus = state_->item_bus;
    path = state_->item_path;
  }
  GVariant* value = get_property(state_->bus, bus, path, "org.kde.StatusNotifierItem", property);
  if (value == nullptr) return {};
  std::string text;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    text = g_variant_get_string(value, nullptr);
  }
  g_variant_unref(value);
  return text;
}

// Asks for the layout from the root, id 0, with depth -1 and no property filter, and keeps only
// the root's direct children. An entry without a "label" keeps the `TrayEntry` default.
std::vector<TrayEntry> StatusWatcher::menu() {
  std::vector<TrayEntry> entries;
  std::string bus;
  {
    std::lock_guard lock(state_->mutex);
    bus = state_->item_bus;
  }
  const std::string menu_path = item_text("Menu");
  if (menu_path.empty()) return entries;
  const gchar* no_properties[] = {nullptr};
  GVariant* answer = g_dbus_connection_call_sync(
      state_->bus, bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii^as)", 0, -1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, nullptr);
  if (answer == nullptr) return entries;
  GVariant* root = g_variant_get_child_value(answer, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize index = 0; index < g_variant_n_children(children); ++index) {
    GVariant* boxed = g_variant_get_child_value(children, index);
    GVariant* child = g_variant_get_variant(boxed);
    TrayEntry entry;
    GVariant* properties = nullptr;
    // Passing `nullptr` for the `av` skips each entry's own children.
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &properties, nullptr);
    const gchar* label = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
    entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(answer);
  return entries;
}

// Sends a "clicked" event with int32 0 as data and timestamp 0. The result is true only when the
// item answered within 5 s.
bool StatusWatcher::click(int entry_id) {
  std::string bus;
  {
    std::lock_guard lock(state_->mutex);
    bus = state_->item_bus;
  }
  const std::string menu_path = item_text("Menu");
  GVariant* answer = g_dbus_connection_call_sync(
      state_->bus, bus.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", entry_id, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (answer == nullptr) return false;
  g_variant_unref(answer);
  return true;
}

}  // namespace tolvek::test
