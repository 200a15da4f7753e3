"""Variables for the starter to write: plain ones, and time-based authenticated writes signed with a key that the
test makes, as anyone with a running system can."""

import struct
import uuid

from .tools import run, scratch_folder

NON_VOLATILE, BOOTSERVICE_ACCESS, RUNTIME_ACCESS = 0x1, 0x2, 0x4
TIME_BASED_AUTHENTICATED_WRITE_ACCESS = 0x20
VOLATILE = BOOTSERVICE_ACCESS | RUNTIME_ACCESS
KEPT = NON_VOLATILE | VOLATILE

EFI_CERT_TYPE_PKCS7_GUID = uuid.UUID("4aafd29d-68df-49ee-8aa9-347d375665a7")
WIN_CERT_REVISION = 0x0200
WIN_CERT_TYPE_EFI_GUID = 0x0EF1

# An EFI_TIME. Firmware takes any time for a variable that is not there yet; the pads, the nanoseconds, the
# time zone and the daylight flags have to be 0.
TIMESTAMP = struct.pack("<HBBBBBBIhBB", 2027, 1, 2, 21, 45, 0, 0, 0, 0, 0, 0)


def starter_records(variables):
    """The starter's file of (vendor UUID, name, data[, attributes]), volatile where no attributes are given."""
    records = b""
    for vendor, name, data, *attributes in variables:
        (attributes,) = attributes or (VOLATILE,)
        records += struct.pack("<16s128sII", vendor.bytes_le, (name + "\0").encode("utf-16-le"), attributes, len(data))
        records += data
    return records


def _der_contents(der, offset):
    """Where the contents of the DER element at `offset` begin and end."""
    length, start = der[offset + 1], offset + 2
    if length & 0x80:
        start += length & 0x7F
        length = int.from_bytes(der[offset + 2:start], "big")
    return start, start + length


def _signed_data(content_info):
    """The SignedData that openssl wraps in a ContentInfo { OID, [0] SignedData }, which the descriptor carries bare."""
    start, _ = _der_contents(content_info, 0)
    _, oid_end = _der_contents(content_info, start)
    assert content_info[oid_end] == 0xA0, "no [0] content after the ContentInfo's type"
    signed_start, signed_end = _der_contents(content_info, oid_end)
    return content_info[signed_start:signed_end]


def authenticated(vendor, name, value, attributes):
    """A variable for the starter: a time-based authenticated write of `value`, signed with a throwaway key.

    The data is an EFI_VARIABLE_AUTHENTICATION_2 descriptor, then the value. The descriptor holds the time and
    a WIN_CERTIFICATE_UEFI_GUID of type EFI_CERT_TYPE_PKCS7_GUID, whose PKCS#7 SignedData is a detached SHA-256
    signature, without authenticated attributes, of the name without its NUL, the vendor, the attributes, the
    time and the value.
    """
    attributes |= TIME_BASED_AUTHENTICATED_WRITE_ACCESS
    signed = name.encode("utf-16-le") + vendor.bytes_le + struct.pack("<I", attributes) + TIMESTAMP + value
    with scratch_folder() as folder:
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Planted variable test key",
            "-days", "1", "-keyout", folder / "key", "-out", folder / "certificate")
        signature = _signed_data(run("openssl", "smime", "-sign", "-binary", "-noattr", "-md", "sha256",
                                     "-outform", "DER", "-signer", folder / "certificate", "-inkey", folder / "key",
                                     input=signed))
    header = struct.pack("<IHH16s", 24 + len(signature), WIN_CERT_REVISION, WIN_CERT_TYPE_EFI_GUID,
                         EFI_CERT_TYPE_PKCS7_GUID.bytes_le)
    return vendor, name, TIMESTAMP + header + signature + value, attributes
