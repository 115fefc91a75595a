// Usage: gjs gnome-screenshot.js FILE
// Saves a screenshot of the shell's screen to FILE (a PNG). The shell serves
// only callers that own the name org.gnome.Screenshot, so take it first.
const { Gio, GLib } = imports.gi;

const bus = Gio.DBus.session;
const call = (destination, path, iface, method, args, type) =>
  bus.call_sync(destination, path, iface, method, args, new GLib.VariantType(type),
    Gio.DBusCallFlags.NONE, 10000, null).deepUnpack();

const [owned] = call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
  'RequestName', new GLib.Variant('(su)', ['org.gnome.Screenshot', 4]), '(u)');
if (owned !== 1)
  throw new Error(`could not own org.gnome.Screenshot (${owned})`);
const [done] = call('org.gnome.Shell', '/org/gnome/Shell/Screenshot', 'org.gnome.Shell.Screenshot',
  'Screenshot', new GLib.Variant('(bbs)', [false, false, ARGV[0]]), '(bs)');
if (!done)
  throw new Error('the shell took no screenshot');
