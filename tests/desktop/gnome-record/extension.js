// Appends a line to $XDG_CACHE_HOME/shown for every notification that the
// shell is given: its source's first title (the sender's app name for
// notify-send), title, body, icon path and urgency (the shell's CRITICAL is 3).
const { Gio, GLib } = imports.gi;
const Main = imports.ui.main;

class Recorder {
  enable() {
    this._sourceAdded = Main.messageTray.connect('source-added', (_tray, source) => {
      source.connect('notification-added', (_source, notification) =>
        this._record(source, notification));
    });
  }

  disable() {
    Main.messageTray.disconnect(this._sourceAdded);
  }

  _record(source, notification) {
    const icon = notification.gicon instanceof Gio.FileIcon
      ? notification.gicon.get_file().get_path() : String(notification.gicon);
    const fields = [source.initialTitle ?? source.title, notification.title,
      notification.bannerBodyText, icon, notification.urgency];
    const path = GLib.build_filenamev([GLib.get_user_cache_dir(), 'shown']);
    const stream = Gio.File.new_for_path(path).append_to(Gio.FileCreateFlags.NONE, null);
    stream.write_all(`${fields.join('|')}\n`, null);
    stream.close(null);
  }
}

function init() {
  return new Recorder();
}
