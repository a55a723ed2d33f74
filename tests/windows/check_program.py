#!/usr/bin/env python3
"""Checks the built program's headers and resources with the mingw-w64 binutils:
check_program.py <objdump> <objcopy> <program>."""
import os
import re
import struct
import subprocess
import sys
import tempfile

PLUGIN_LIBRARIES = ['connectivity_plugin.dll', 'file_selection_plugin.dll', 'time_zone_plugin.dll',
                    'local_auth_plugin.dll', 'permissions_plugin.dll', 'printing_plugin.dll',
                    'sharing_plugin.dll', 'url_launcher_plugin.dll', 'vk_engine.dll']
VERSION_STRINGS = {
    'CompanyName': 'VarnoKelto',
    'FileDescription': 'Varno Kelto',
    'FileVersion': '1.9.0+9',
    'InternalName': 'Varno Kelto',
    'OriginalFilename': 'varno_kelto.exe',
    'ProductName': 'Varno Kelto',
    'ProductVersion': '1.9.0+9',
}
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resource_tree(rsrc, base, offset=0, depth=0):
    """(type, name, language) -> bytes of each leaf of the resource directory."""
    _, _, _, _, named, ids = struct.unpack_from('<IIHHHH', rsrc, offset)
    leaves = {}
    for i in range(named + ids):
        ident, target = struct.unpack_from('<II', rsrc, offset + 16 + 8 * i)
        if target & 0x80000000:
            for key, data in resource_tree(rsrc, base, target & 0x7FFFFFFF, depth + 1).items():
                leaves[(ident,) + key] = data
        else:
            rva, size = struct.unpack_from('<II', rsrc, target)
            leaves[(ident,)] = rsrc[rva - base:rva - base + size]
    return leaves


def main():
    objdump, objcopy, program = sys.argv[1:4]
    headers = subprocess.run([objdump, '-p', program], check=True, capture_output=True, text=True).stdout

    check(re.search(r'^Subsystem\s+00000002\s+\(Windows GUI\)', headers, re.M), 'GUI subsystem')
    imported = re.findall(r'DLL Name: (\S+)', headers)
    for library in PLUGIN_LIBRARIES:
        check(library in imported, f'links {library}')
    exports = re.findall(r'^\s*\[\s*\d+\]\s+(\w+)$', headers, re.M)
    check(exports == ['VkFirebaseCorePluginRegisterWithRegistrar'], f'one export, found {exports}')
    section = re.search(r'^\s*\d+\s+\.rsrc\s+([0-9a-f]+)\s+([0-9a-f]+)', subprocess.run(
        [objdump, '-h', program], check=True, capture_output=True, text=True).stdout, re.M)
    if not section:
        print('FAIL: no resource section')
        sys.exit(1)
    image_base = int(re.search(r'^ImageBase\s+([0-9a-f]+)', headers, re.M).group(1), 16)
    rsrc_rva = int(section.group(2), 16) - image_base

    with tempfile.TemporaryDirectory() as work:
        dump = os.path.join(work, 'rsrc.bin')
        subprocess.run([objcopy, '-O', 'binary', '--only-section=.rsrc', program, dump], check=True)
        rsrc = open(dump, 'rb').read()
    leaves = resource_tree(rsrc, rsrc_rva)
    kinds = {key[0] for key in leaves}
    check(RT_MANIFEST in kinds and RT_VERSION in kinds and RT_ICON in kinds, f'resource kinds {sorted(kinds)}')
    check(any(k[0] == RT_GROUP_ICON and k[1] == 101 for k in leaves), 'icon resource 101')

    icons = [data for key, data in leaves.items() if key[0] == RT_ICON]
    check(len(icons) == 1, 'one icon image')
    if icons:
        _, width, height2, _, bits = struct.unpack_from('<IiiHH', icons[0])
        check((width, height2 // 2, bits) == (48, 48, 32), f'icon {width}x{height2 // 2} {bits} bits')

    manifest = b''.join(d for k, d in leaves.items() if k[0] == RT_MANIFEST and k[1] == 1).decode('utf-8')
    for needle in ['level="asInvoker"', 'uiAccess="false"', '>PerMonitorV2<',
                   'SMI/2016/WindowsSettings', '>UTF-8</activeCodePage>',
                   'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                   '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}']:
        check(needle in manifest, f'manifest has {needle}')

    version = b''.join(d for k, d in leaves.items() if k[0] == RT_VERSION)
    fixed = version.find(struct.pack('<I', 0xFEEF04BD))
    check(fixed > 0, 'fixed version part')
    if fixed > 0:
        (_, _, file_ms, file_ls, product_ms, product_ls, mask, flags, os_kind, file_type,
         subtype) = struct.unpack_from('<11I', version, fixed)
        check((file_ms, file_ls, product_ms, product_ls) == (0x10009, 9, 0x10009, 9),
              f'file and product version 1.9.0.9: {file_ms:#x} {file_ls:#x} {product_ms:#x} {product_ls:#x}')
        check((mask, flags, os_kind, file_type, subtype) == (0x3F, 0, 4, 1, 0),
              f'flags {mask:#x} {flags:#x} os {os_kind:#x} type {file_type} subtype {subtype}')
    text = version.decode('utf-16-le', errors='replace')
    check('040904e4' in text, 'string block 040904e4')
    for key, value in VERSION_STRINGS.items():
        check(re.search(re.escape(key) + r'\x00+' + re.escape(value) + r'\x00', text) is not None,
              f'{key} "{value}"')
    check(re.search(r'LegalCopyright\x00+[^\x00]+', text) is not None, 'LegalCopyright')

    if failures:
        print('\n'.join('FAIL: ' + f for f in failures))
        sys.exit(1)
    print('program headers and resources as expected')


if __name__ == '__main__':
    main()
