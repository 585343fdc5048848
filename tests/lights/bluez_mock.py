'''A simulated BlueZ for the light tests: one adapter with discovery, light bars that show up
as devices while discovery runs, and on connection a GATT service with a control
characteristic that records every write.

Run on a private bus:  /usr/bin/python3 -m dbusmock --system -t bluez_mock.py
Parameters (JSON): {"adapter": "hci0"}  (an empty name leaves the mock without an adapter)

Control methods (interface org.freedesktop.DBus.Mock on /):
  AddLight(address, name, uuids, options)  a light in reach; options: NameLater (b),
      Flags (as, of the characteristic), NoService (b), ConnectFails (b), WriteFails (b),
      ConnectSlow (b: Connect answers after 2.5 s, linked), PartialRemoval (b: when the device
      appears, one of its other interfaces goes away at once)
  SetLightOption(address, key, value)      change one option later
  DropLink(address)                        the light goes out of reach while connected
  GetWrites(address) -> a(ays)             every value written, with its write type
  GetLink(address) -> (ib)                 connection requests so far, and whether linked
  SetPowered(powered)                      switch the radio on or off
  EndDiscoveryAtNextStart()                another client's discovery ends just as the next
                                           StartDiscovery comes in
'''

import time

import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE

BUS_NAME = 'org.bluez'
MAIN_OBJ = '/'
SYSTEM_BUS = True
IS_OBJECT_MANAGER = True

ADAPTER_IFACE = 'org.bluez.Adapter1'
DEVICE_IFACE = 'org.bluez.Device1'
SERVICE_IFACE = 'org.bluez.GattService1'
CHAR_IFACE = 'org.bluez.GattCharacteristic1'
LIGHT_SERVICE = '69400001-b5a3-f393-e0a9-e50e24dcca99'
CONTROL_CHAR = '69400002-b5a3-f393-e0a9-e50e24dcca99'

# address -> dict with name, uuids, options, writes
lights = {}
state = {'adapter': None, 'sessions': 0, 'root': None, 'stale_end': False}


def error(name, text):
    return dbus.exceptions.DBusException(text, name='org.bluez.Error.' + name)


def device_path(address):
    return state['adapter'] + '/dev_' + address.replace(':', '_')


def obj(path):
    return dbusmock.get_object(path)


def root():
    return state['root']


def exists(path):
    return path in dbusmock.get_objects()


def emit_removed(path, interfaces):
    root().EmitSignal('org.freedesktop.DBus.ObjectManager', 'InterfacesRemoved', 'oas',
                      [dbus.ObjectPath(path), dbus.Array(interfaces, signature='s')])


def remove_object(path, interface):
    if exists(path):
        root().RemoveObject(path)
        emit_removed(path, [interface])


def add_object(path, interface, properties, methods):
    root().AddObject(path, interface, properties, [])
    for name, in_sig, out_sig, code in methods:
        obj(path).AddMethod(interface, name, in_sig, out_sig, code)
    root().object_manager_emit_added(path)


def gatt_paths(address):
    service = device_path(address) + '/service0010'
    return service, service + '/char0011'


def drop_gatt(address):
    service, char = gatt_paths(address)
    remove_object(char, CHAR_IFACE)
    remove_object(service, SERVICE_IFACE)


def write_value(self, value, options):
    address = self.light_address
    light = lights[address]
    kind = str(options.get('type', 'request'))
    flags = light['options'].get('Flags', ['read', 'write', 'write-without-response'])
    if kind == 'request' and 'write' not in flags:
        raise error('NotSupported', 'Operation is not supported')
    if kind == 'command' and 'write-without-response' not in flags:
        raise error('NotSupported', 'Operation is not supported')
    if light['options'].get('WriteFails'):
        raise error('Failed', 'Operation failed with ATT error: 0x0e')
    if not obj(device_path(address)).props[DEVICE_IFACE]['Connected']:
        raise error('Failed', 'Not connected')
    light['writes'].append((bytes(value), kind))


def resolve_services(address):
    path = device_path(address)
    if not exists(path) or not obj(path).props[DEVICE_IFACE]['Connected']:
        return False
    light = lights[address]
    if not light['options'].get('NoService'):
        service, char = gatt_paths(address)
        add_object(service, SERVICE_IFACE, {
            'UUID': LIGHT_SERVICE,
            'Device': dbus.ObjectPath(path),
            'Primary': True,
        }, [])
        flags = light['options'].get('Flags', ['read', 'write', 'write-without-response'])
        add_object(char, CHAR_IFACE, {
            'UUID': CONTROL_CHAR,
            'Service': dbus.ObjectPath(service),
            'Flags': dbus.Array(flags, signature='s'),
            'Value': dbus.Array([], signature='y'),
        }, [('WriteValue', 'aya{sv}', '', write_value),
            ('ReadValue', 'a{sv}', 'ay', 'ret = dbus.Array([], signature="y")')])
        obj(char).light_address = address
    obj(path).UpdateProperties(DEVICE_IFACE, {'ServicesResolved': dbus.Boolean(True)})
    return False


def connect(self):
    address = self.light_address
    light = lights[address]
    light['connects'] = light.get('connects', 0) + 1
    if light['options'].get('ConnectFails') or light.get('gone'):
        raise error('Failed', 'le-connection-abort-by-local')
    if light['options'].get('ConnectSlow'):
        # The whole simulation waits, as if the radio took that long; calls queue up.
        time.sleep(2.5)
    if self.props[DEVICE_IFACE]['Connected']:
        return
    self.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(True)})
    # Services are resolved a moment after the link is up, as with a real light.
    GLib.timeout_add(30, resolve_services, address)


def disconnect(self):
    address = self.light_address
    drop_gatt(address)
    if self.props[DEVICE_IFACE]['Connected']:
        self.UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(False), 'ServicesResolved': dbus.Boolean(False)})


def publish_light(address):
    '''An advertisement of the light was heard: the device appears or its RSSI changes.'''
    light = lights[address]
    if light.get('gone'):
        return
    path = device_path(address)
    if exists(path):
        if not obj(path).props[DEVICE_IFACE]['Connected']:
            obj(path).props[DEVICE_IFACE]['RSSI'] = dbus.Int16(-55)
            obj(path).UpdateProperties(DEVICE_IFACE, {'RSSI': dbus.Int16(-55)})
        return
    properties = {
        'Address': address,
        'AddressType': 'public',
        'Alias': light['name'] or address.replace(':', '-'),
        'UUIDs': dbus.Array(light['uuids'], signature='s'),
        'Adapter': dbus.ObjectPath(state['adapter']),
        'Connected': False,
        'ServicesResolved': False,
        'Paired': False,
        'Trusted': False,
        'RSSI': dbus.Int16(-60),
    }
    name_later = light['options'].get('NameLater')
    if light['name'] and not name_later:
        properties['Name'] = light['name']
    add_object(path, DEVICE_IFACE, properties,
               [('Connect', '', '', connect), ('Disconnect', '', '', disconnect)])
    obj(path).light_address = address
    if light['options'].get('PartialRemoval'):
        emit_removed(path, ['org.bluez.Battery1'])
    if light['name'] and name_later:
        def tell_name():
            if exists(path):
                obj(path).props[DEVICE_IFACE]['Name'] = light['name']
                obj(path).UpdateProperties(DEVICE_IFACE, {'Name': light['name']})
            return False
        GLib.timeout_add(100, tell_name)


def set_discovery_filter(self, _filter):
    pass


def start_discovery(self):
    if not self.props[ADAPTER_IFACE]['Powered']:
        raise error('NotReady', 'Resource Not Ready')
    if state['stale_end']:
        state['stale_end'] = False
        self.UpdateProperties(ADAPTER_IFACE, {'Discovering': dbus.Boolean(False)})
    state['sessions'] += 1
    if state['sessions'] == 1:
        self.UpdateProperties(ADAPTER_IFACE, {'Discovering': dbus.Boolean(True)})
    for address in list(lights):
        publish_light(address)


def stop_discovery(self):
    if state['sessions'] == 0:
        raise error('Failed', 'No discovery started')
    state['sessions'] -= 1
    if state['sessions'] == 0:
        self.UpdateProperties(ADAPTER_IFACE, {'Discovering': dbus.Boolean(False)})
        # BlueZ forgets the signal strength of what it heard once discovery ends.
        for address in lights:
            path = device_path(address)
            if exists(path) and 'RSSI' in obj(path).props[DEVICE_IFACE]:
                del obj(path).props[DEVICE_IFACE]['RSSI']
                obj(path).EmitSignal('org.freedesktop.DBus.Properties', 'PropertiesChanged',
                                     'sa{sv}as', [DEVICE_IFACE, dbus.Dictionary({}, signature='sv'),
                                                  dbus.Array(['RSSI'], signature='s')])


def load(mock, parameters):
    state['root'] = mock
    name = parameters.get('adapter', 'hci0')
    if not name:
        return
    state['adapter'] = '/org/bluez/' + name
    add_object(state['adapter'], ADAPTER_IFACE, {
        'Address': '00:11:22:33:44:55',
        'Name': 'y4-test',
        'Powered': True,
        'Discovering': False,
    }, [('SetDiscoveryFilter', 'a{sv}', '', set_discovery_filter),
        ('StartDiscovery', '', '', start_discovery),
        ('StopDiscovery', '', '', stop_discovery),
        ('RemoveDevice', 'o', '', '')])


@dbus.service.method(MOCK_IFACE, in_signature='ssasa{sv}', out_signature='')
def AddLight(self, address, name, uuids, options):
    lights[str(address)] = {'name': str(name), 'uuids': [str(u) for u in uuids],
                            'options': dict(options), 'writes': []}
    if state['adapter'] and state['sessions'] > 0:
        publish_light(str(address))


@dbus.service.method(MOCK_IFACE, in_signature='ssv', out_signature='')
def SetLightOption(self, address, key, value):
    lights[str(address)]['options'][str(key)] = value


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def DropLink(self, address):
    path = device_path(str(address))
    drop_gatt(str(address))
    if exists(path):
        obj(path).UpdateProperties(DEVICE_IFACE, {'Connected': dbus.Boolean(False), 'ServicesResolved': dbus.Boolean(False)})


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='a(ays)')
def GetWrites(self, address):
    return dbus.Array([(dbus.ByteArray(value), kind) for value, kind in
                       lights[str(address)]['writes']], signature='(ays)')


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='ib')
def GetLink(self, address):
    path = device_path(str(address))
    linked = exists(path) and bool(obj(path).props[DEVICE_IFACE]['Connected'])
    return (dbus.Int32(lights[str(address)].get('connects', 0)), dbus.Boolean(linked))


@dbus.service.method(MOCK_IFACE, in_signature='b', out_signature='')
def SetPowered(self, powered):
    adapter = obj(state['adapter'])
    changes = {'Powered': dbus.Boolean(powered)}
    if not powered and state['sessions'] > 0:
        state['sessions'] = 0
        changes['Discovering'] = dbus.Boolean(False)
    adapter.UpdateProperties(ADAPTER_IFACE, changes)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='')
def EndDiscoveryAtNextStart(self):
    state['stale_end'] = True
