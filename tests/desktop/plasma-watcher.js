// Usage: gjs plasma-watcher.js FILE
// Registers with Plasma's notification server as a watcher, which it hands
// every notification it shows, and appends a line to FILE for each: app name,
// title, body and urgency (Plasma's critical is 2), parted by "|". (An icon
// given as a path is not handed on.) The file is created empty once the
// server has taken the registration.
const { Gio, GLib } = imports.gi;

const watcherInterface = `<node><interface name="org.kde.NotificationWatcher">
  <method name="Notify">
    <arg type="u" name="id" direction="in"/><arg type="s" name="app_name" direction="in"/>
    <arg type="u" name="replaces_id" direction="in"/><arg type="s" name="app_icon" direction="in"/>
    <arg type="s" name="summary" direction="in"/><arg type="s" name="body" direction="in"/>
    <arg type="as" name="actions" direction="in"/><arg type="a{sv}" name="hints" direction="in"/>
    <arg type="i" name="timeout" direction="in"/>
  </method>
  <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
</interface></node>`;

const file = Gio.File.new_for_path(ARGV[0]);
const append = line => {
  const stream = file.append_to(Gio.FileCreateFlags.NONE, null);
  stream.write_all(line, null);
  stream.close(null);
};

const watcher = Gio.DBusExportedObject.wrapJSObject(watcherInterface, {
  Notify(_id, appName, _replaces, _icon, summary, body, _actions, hints) {
    const urgency = hints.urgency ? hints.urgency.deepUnpack() : '';
    append(`${[appName, summary, body, urgency].join('|')}\n`);
  },
  CloseNotification() {},
});
const bus = Gio.DBus.session;
watcher.export(bus, '/NotificationWatcher');
bus.call_sync('org.freedesktop.Notifications', '/org/freedesktop/Notifications',
  'org.kde.NotificationManager', 'RegisterWatcher', null, null, Gio.DBusCallFlags.NONE, 10000,
  null);
append('');
new GLib.MainLoop(null, false).run();
