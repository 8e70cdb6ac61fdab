// The window list that appquit reads, on a session-bus connection of this extension's own: the
// shell's shared connection carries objects that a sandboxed app allowed one shell name can
// reach, and this one must not be among them. Gio, GLib and Meta come from the entry point.

const BUS_NAME = 'io.github.appquit.WindowList';
const OBJECT_PATH = '/io/github/appquit/WindowList';
const INTERFACE_XML = `
<node>
  <interface name="io.github.appquit.WindowList">
    <method name="ListWithClients">
      <arg type="a(usubuu)" direction="out" name="windows"/>
    </method>
    <method name="Close">
      <arg type="u" direction="in" name="id"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <signal name="WindowClosed">
      <arg type="u" name="id"/>
    </signal>
  </interface>
</node>`;

// Bus names are never reused, so old entries only take room.
const MAX_CLOSING = 4096;
const MAX_CALLERS = 256;

// A dialog with a parent window is its parent's task, as the shell's own switcher shows it.
function taskbarShows(window) {
    if (window.get_transient_for() !== null)
        return false;
    switch (window.get_window_type()) {
    case Meta.WindowType.NORMAL:
    case Meta.WindowType.DIALOG:
    case Meta.WindowType.MODAL_DIALOG:
    case Meta.WindowType.UTILITY:
        return !window.is_skip_taskbar();
    default:
        return false;
    }
}

// The X window of an X client's window, which the shell names only in its description
// ("0x1e00003 (Title)"); 0 when it names none.
function xWindowOf(window) {
    const match = /^0x([0-9a-f]{1,8})\b/.exec(window.get_description() ?? '');
    return match ? parseInt(match[1], 16) : 0;
}

// Every window of the shell, on every workspace, oldest first. The stable sequence numbers
// windows as they come and is never reused while the shell runs: it is the window's id.
function allWindows() {
    return global.get_window_actors()
        .map(actor => actor.get_meta_window())
        .filter(window => window !== null)
        .sort((a, b) => a.get_stable_sequence() - b.get_stable_sequence());
}

// Flatpak marks its sandboxes with /.flatpak-info, and Snap confines its apps under AppArmor
// profiles named snap.*. A caller whose root cannot be looked at counts as sandboxed.
function isSandboxed(credentials) {
    const pid = credentials['ProcessID'];
    if (pid === undefined)
        return true;
    const label = credentials['LinuxSecurityLabel'];
    if (label && new TextDecoder().decode(label).startsWith('snap.'))
        return true;
    const root = Gio.File.new_for_path(`/proc/${pid}/root`);
    try {
        root.query_info('standard::type', Gio.FileQueryInfoFlags.NONE, null);
    } catch (e) {
        return true;
    }
    return root.get_child('.flatpak-info').query_exists(null);
}

class WindowListService {
    constructor() {
        this._cancellable = new Gio.Cancellable();
        this._connection = null;
        this._exported = null;
        this._nameId = 0;
        // The windows each caller's connection has asked to close: a caller that heard no answer
        // sends its call again, and the window is not asked twice for it.
        this._closing = new Set();
        // The callers' connections found outside a sandbox.
        this._unsandboxed = new Set();
        // Each window's handler for its going, so that appquit's wait ends as the last one goes.
        this._following = new Map();
        this._createdId = 0;
        const address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, null);
        Gio.DBusConnection.new_for_address(address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            null, this._cancellable, (_source, result) => this._connected(result));
    }

    _connected(result) {
        try {
            this._connection = Gio.DBusConnection.new_for_address_finish(result);
        } catch (e) {
            if (!e.matches(Gio.IOErrorEnum, Gio.IOErrorEnum.CANCELLED))
                logError(e, 'appquit: no session bus');
            return;
        }
        this._exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE_XML, this);
        this._exported.export(this._connection, OBJECT_PATH);
        allWindows().forEach(window => this._follow(window));
        this._createdId = global.display.connect('window-created',
            (_display, window) => this._follow(window));
        // Queued behind a process that holds the name already; appquit takes no list from it.
        this._nameId = Gio.bus_own_name_on_connection(this._connection, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null,
            () => log(`appquit: another process holds ${BUS_NAME}; waiting for it`));
    }

    // Tells the bus when the window goes: its id alone, no title. Menus and tooltips, which no
    // list shows, are not followed.
    _follow(window) {
        if (this._following.has(window) || window.is_override_redirect())
            return;
        this._following.set(window, window.connect('unmanaged', () => {
            window.disconnect(this._following.get(window));
            this._following.delete(window);
            this._exported?.emit_signal('WindowClosed',
                new GLib.Variant('(u)', [window.get_stable_sequence()]));
        }));
    }

    // Answers through reply(), once the bus has said who the caller is: asked once a caller, as
    // a connection's credentials are those it connected with.
    _answerUnsandboxed(invocation, reply) {
        const sender = invocation.get_sender();
        if (this._unsandboxed.has(sender)) {
            invocation.return_value(reply());
            return;
        }
        this._connection.call('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionCredentials',
            new GLib.Variant('(s)', [invocation.get_sender()]), null,
            Gio.DBusCallFlags.NONE, -1, this._cancellable, (connection, result) => {
                let credentials;
                try {
                    [credentials] = /** @type {[Object<string, any>]} */ (
                        connection.call_finish(result).recursiveUnpack());
                } catch (e) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.Failed', e.message);
                    return;
                }
                if (isSandboxed(credentials)) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                        'appquit does not answer sandboxed callers');
                    return;
                }
                this._unsandboxed.add(sender);
                if (this._unsandboxed.size > MAX_CALLERS)
                    this._unsandboxed.delete(this._unsandboxed.values().next().value);
                invocation.return_value(reply());
            });
    }

    // Every window with its client: whether it is an X client's (through Xwayland), and its X
    // window where the shell names it, so that appquit asks such a window through X: the shell's
    // own close kills an X client that does not take WM_DELETE_WINDOW.
    ListWithClientsAsync(_params, invocation) {
        this._answerUnsandboxed(invocation, () => new GLib.Variant('(a(usubuu))', [
            allWindows().map(window => {
                const x = window.get_client_type() === Meta.WindowClientType.X11;
                return /** @type {[number, string, number, boolean, number, number]} */ ([
                    window.get_stable_sequence(), window.get_title() ?? '',
                    window.get_pid() > 0 ? window.get_pid() : 0, taskbarShows(window),
                    x ? 1 : 0, x ? xWindowOf(window) : 0,
                ]);
            }),
        ]));
    }

    // The window's own close request, as its title bar's button makes it; never a kill.
    CloseAsync([id], invocation) {
        this._answerUnsandboxed(invocation, () => {
            const window = global.get_window_actors()
            .map(actor => actor.get_meta_window())
            .find(w => w !== null && w.get_stable_sequence() === id);
            const asked = `${invocation.get_sender()} ${id}`;
            if (window && !this._closing.has(asked)) {
                this._closing.add(asked);
                if (this._closing.size > MAX_CLOSING)
                    this._closing.delete(this._closing.values().next().value);
                // Outside an input event the shell's current time is 0, and mutter refuses
                // to ping a window with it: the display's current time is fetched instead.
                window.delete(global.display.get_current_time_roundtrip());
            }
            return new GLib.Variant('(b)', [window !== undefined]);
        });
    }

    destroy() {
        this._cancellable.cancel();
        if (this._createdId)
            global.display.disconnect(this._createdId);
        this._following.forEach((id, window) => window.disconnect(id));
        this._following.clear();
        this._createdId = 0;
        if (this._nameId)
            Gio.bus_unown_name(this._nameId);
        this._exported?.unexport();
        this._connection?.close(null, null);
        this._nameId = 0;
        this._exported = null;
        this._connection = null;
        this._closing.clear();
        this._unsandboxed.clear();
    }
}
