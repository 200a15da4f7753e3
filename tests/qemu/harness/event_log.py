"""Reads the crypto-agile event log of the TCG PC Client Platform Firmware Profile."""

import io
import struct
from typing import NamedTuple

TPM_ALG_SHA256 = 0x000B


class Event(NamedTuple):
    pcr: int
    type: int
    sha256: bytes
    data: bytes


def _take(stream, layout):
    return struct.unpack(layout, stream.read(struct.calcsize(layout)))


def parse_events(entries, digest_sizes, count=None):
    """The first `count` entries, or all: then the last has to end exactly where the bytes do."""
    stream = io.BytesIO(entries)
    events = []
    while stream.tell() < len(entries) and len(events) != count:
        pcr, kind, digest_count = _take(stream, "<III")
        digests = {}
        for _ in range(digest_count):
            (algorithm,) = _take(stream, "<H")
            digests[algorithm] = stream.read(digest_sizes[algorithm])
        (size,) = _take(stream, "<I")
        events.append(Event(pcr, kind, digests[TPM_ALG_SHA256], *_take(stream, f"{size}s")))
    return events


def parse_event_log(log):
    """Returns {algorithm: digest size} from the TCG Spec ID header event, and the Events after it."""
    size, signature, algorithm_count = struct.unpack_from("<I16s8xI", log, 28)
    assert signature == b"Spec ID Event03\0"
    digest_sizes = dict(struct.iter_unpack("<HH", log[60:60 + 4 * algorithm_count]))
    return digest_sizes, parse_events(log[32 + size:], digest_sizes)
