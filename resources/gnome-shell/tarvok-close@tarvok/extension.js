// Offers Tarvok one method on the session bus, on the shell's own
// connection: ask every window of a process to close, as its close button
// does. Only a caller whose own executable is Tarvok's is answered, so no
// other program gains a way to close windows.
'use strict';

const { Gio, GLib } = imports.gi;
const ExtensionUtils = imports.misc.extensionUtils;

const OBJECT_PATH = '/org/tarvok/Close';
const INTERFACE_XML = `
<node>
  <interface name="org.tarvok.Close">
    <method name="CloseWindowsOf">
      <arg type="u" name="pid" direction="in"/>
      <arg type="u" name="asked" direction="out"/>
    </method>
  </interface>
</node>`;
const BUS_TIMEOUT_MS = 5000;

// The one executable that may call: the installed tarvok, named in the file
// tarvok-path beside this one, which is as well guarded as this code.
function allowedExecutable() {
    try {
        const file = ExtensionUtils.getCurrentExtension().dir.get_child('tarvok-path');
        const [, bytes] = file.load_contents(null);
        const path = new TextDecoder().decode(bytes).trim();
        if (path.startsWith('/'))
            return path;
    } catch (e) {
        // no such file: the packaged place
    }
    return '/usr/bin/tarvok';
}

class CloseService {
    constructor(allowed) {
        this._allowed = allowed;
    }

    CloseWindowsOfAsync([pid], invocation) {
        const sender = invocation.get_sender();
        const refuse = why => invocation.return_dbus_error(
            'org.freedesktop.DBus.Error.AccessDenied', why);
        if (!Number.isInteger(pid) || pid <= 0) {
            invocation.return_dbus_error('org.freedesktop.DBus.Error.InvalidArgs', 'no such process');
            return;
        }
        // The caller's process as the bus itself knows it, asked without
        // holding up the compositor.
        invocation.get_connection().call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID',
            new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, BUS_TIMEOUT_MS, null, (connection, result) => {
                let callerPid;
                try {
                    [callerPid] = connection.call_finish(result).deepUnpack();
                } catch (e) {
                    refuse('the caller cannot be told');
                    return;
                }
                let executable;
                try {
                    executable = GLib.file_read_link(`/proc/${callerPid}/exe`);
                } catch (e) {
                    refuse('the caller cannot be told');
                    return;
                }
                if (executable !== this._allowed) {
                    refuse('only Tarvok may ask windows to close');
                    return;
                }
                invocation.return_value(new GLib.Variant('(u)', [this._closeWindowsOf(pid)]));
            });
    }

    _closeWindowsOf(pid) {
        const time = global.get_current_time();
        let asked = 0;
        for (const window of global.display.list_all_windows()) {
            if (window.is_override_redirect() || window.get_pid() !== pid)
                continue;
            window.delete(time);
            asked++;
        }
        return asked;
    }
}

let exported = null;

function init() {}

function enable() {
    exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML,
        new CloseService(allowedExecutable()));
    exported.export(Gio.DBus.session, OBJECT_PATH);
}

function disable() {
    exported.unexport();
    exported = null;
}
