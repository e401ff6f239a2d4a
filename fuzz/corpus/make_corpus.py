#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target from the protocol's own examples: the
catalogue's messages, lobby lists, rosters and relay packets. Run it again after changing the
input layout of a target; the files it writes are committed."""
import hashlib
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def b(text):
    return text.encode("latin-1") if isinstance(text, str) else bytes(text)


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


ENTRIES = "g1.ann.1.4.12.J000001|g2.bob.2.2.30.J000002|"
LOBBY = "ok,1," + ENTRIES
ROSTER = "ok,1:ann:1,0:--Empty--:0,1:bob:0,"
CLOSED = "ok,0:Game closed:0,"
GAME22 = bytes(range(1, 23))
COMPACT = bytes([0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x01])
OUT_OF_SYNC = bytes([0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x02])
ESCAPED = bytes([0xFF] * 6 + [0x00])

# packet_handler: byte 0 = variant << 4 | state, then one arrival.
handler = [
    (1, 0, "ok"), (1, 0, "OK"), (1, 0, "ok!"), (1, 1, "ok"), (1, 0, "refused"),
    (2, 0, "Local:127.0.0.1,Other:lobby.example.org,"), (2, 0, "no host,"),
    (3, 0, "create,ok"), (3, 0, "create,fail"), (3, 0, "login,ok"), (3, 0, "login,fail"),
    (3, 0, "login"), (3, 0, "login,ok,extra"), (3, 0, "other,ok"),
    (6, 0, "ok,0"), (6, 0, LOBBY), (6, 0, "ok,1,|"), (6, 0, "fail,x"), (6, 0, "fail"),
    (6, 0, "ok,2"), (6, 0, "ok,1"),
    (7, 3, "ok"), (7, 0, "fail"),
    (9, 0, "fail"), (9, 0, "ok,1,|"), (9, 4, LOBBY), (9, 4, "ok,0"), (9, 4, ROSTER),
    (9, 2, "ok,1:ann:1"),
    (10, 4, ROSTER), (10, 0, "allready"), (10, 0, "notready"), (10, 0, "start"),
    (10, 2, "ok,1:ann:1"), (10, 4, CLOSED), (10, 0, "nothing"),
    (11, 3, COMPACT), (11, 9, COMPACT), (11, 3, OUT_OF_SYNC), (11, 3, ESCAPED),
    (11, 9, GAME22), (11, 9, GAME22[:21]), (11, 9, GAME22 + b"\x17"),
    (11, 3, COMPACT + COMPACT), (11, 0, COMPACT), (11, 1, COMPACT), (11, 2, COMPACT),
    (0, 0, "ok"), (4, 0, "ok"), (5, 0, "ok"), (8, 0, "ok"),
]
for state, variant, message in handler:
    data = bytes([(variant << 4) | state]) + b(message)
    write("packet_handler", "state%02d-%s" % (state, hashlib.sha1(data).hexdigest()[:8]), data)

# relay: slot, game packet length, head choice, game packet, server packet.
game_zero6 = bytearray(GAME22)
game_zero6[5] = 0
relay = [
    ("up-slot2", 2, GAME22, 2, b""),
    ("up-zero", 2, bytes(game_zero6), 2, b""),
    ("down-compact", 2, GAME22, 0, COMPACT),
    ("down-out-of-sync", 2, GAME22, 0, OUT_OF_SYNC),
    ("down-escaped", 1, GAME22, 0, ESCAPED),
    ("down-whole22", 1, GAME22, 0, bytes(range(101, 123))),
    ("down-21", 1, GAME22, 0, bytes(range(101, 122))),
    ("down-23", 1, GAME22, 0, bytes(range(101, 124))),
    ("down-two-compact", 1, GAME22, 0, COMPACT + COMPACT),
    ("down-no-template", 1, b"", 0, COMPACT),
    ("short-game", 4, bytes(range(1, 13)), 0, COMPACT),
]
for name, slot, game, head, server in relay:
    write("relay", name, bytes([slot, len(game), head]) + game + server)

# relay_link: byte 0 = slot << 4 | state choice (0 none, 1 game room, 2 in game), then records
# of source (1 server, 0 game), length, bytes.


def link(source, data):
    return bytes([source, len(data)]) + data


write("relay_link", "in-game", bytes([0x22]) + link(0, GAME22) + link(1, COMPACT) +
      link(0, bytes(game_zero6)) + link(1, OUT_OF_SYNC) + link(1, ESCAPED))
write("relay_link", "whole-packets", bytes([0x12]) + link(0, GAME22) + link(1, bytes(range(101, 123)))
      + link(1, bytes(range(101, 122))) + link(1, COMPACT + COMPACT))
write("relay_link", "before-start", bytes([0x21]) + link(0, GAME22) + link(1, b"start") +
      link(1, COMPACT) + link(0, bytes(range(1, 13))) + link(1, COMPACT))
write("relay_link", "no-template", bytes([0x12]) + link(1, COMPACT) + link(0, bytes(range(256))[:255]))
write("relay_link", "all-bytes", bytes([0x32]) + link(0, bytes(range(0, 128))) +
      link(0, bytes(range(128, 256))) + link(1, bytes(range(0, 128))) + link(1, bytes(range(128, 256))))

# parsing: byte 0 = pick << 4 | user in roster << 3 | slot count + 1, then a message.
parsing = [
    ("roster", 0x0D, ROSTER), ("roster-one-slot", 0x0B, "ok,1:ann:1"),
    ("roster-closed", 0x03, CLOSED), ("roster-flag-text", 0x0D, "ok,1:ann:yes,1:bob:1,"),
    ("roster-long", 0x0D, "ok,1:a:1,1:b:1,1:c:0,1:d:1,1:e:1,1:f:0,"),
    ("lobby", 0x15, LOBBY), ("lobby-empty", 0x05, "ok,1,|"),
    ("lobby-short-entry", 0x05, "ok,1,g1.ann|g2.bob.2.x.30.J000002|"),
    ("lobby-pick-second", 0x15, LOBBY), ("numbers", 0x00, " 1 ,+1,1.0,-0,2147483648,"),
]
for name, first, message in parsing:
    write("parsing", name, bytes([first]) + b(message))

# net_values: byte 0 = part (0 queue, 1 fixed kinds, 2 text).
write("net_values", "queue", bytes([0, 0, 5]) + b"hello" + bytes([4, 2, 2, 8]) + b"abc" +
      bytes([5, 0, 1, 3]) + b"xyz" + bytes([3, 1, 6, 1]))
# kind index: 0 Int16, 1 Int32, 2 Single, 3 Double, 4 Currency, 5 Date, 6 Boolean, 7 Byte
write("net_values", "fixed", bytes([1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 6, 0xFF, 0xFF,
                                   7, 7, 3]) + bytes(8) + bytes([2, 0, 0, 0xC0, 0x7F]))
write("net_values", "text", bytes([2]) + b" 12.5 ")
write("net_values", "text-not-number", bytes([2]) + b"1e999")

# net_reads: payload length, payload, then reads of two bytes (see the target).
TEXT_VAR = 8   # variable choice of a text variable
INT32_VAR = 3
EMPTY_VAR = 0


def read(take, var, small, vartype, maxlen_form, pass_type):
    a = (1 if take else 0) | (var << 1) | (small << 5)
    bb = vartype | (maxlen_form << 3) | (0x80 if pass_type else 0)
    return bytes([a, bb])


write("net_reads", "text-maxlen3", bytes([5]) + b"hello" + read(True, TEXT_VAR, 3, 0, 0, False))
write("net_reads", "peek-maxlen3", bytes([5]) + b"hello" + read(False, TEXT_VAR, 3, 0, 0, False))
write("net_reads", "int32-short", bytes([3]) + b"abc" + read(True, INT32_VAR, 0, 0, 15, False))
write("net_reads", "int32-maxlen1", bytes([5]) + b"\xff\xff\xff\xff\x01" +
      read(True, INT32_VAR, 1, 0, 0, False))
write("net_reads", "empty-array", bytes([2]) + b"ab" + read(True, EMPTY_VAR, 0, 0, 15, False))
write("net_reads", "maxlen-text", bytes([4]) + b"abcd" + read(True, TEXT_VAR, 0, 0, 2, False))
write("net_reads", "nothing", bytes([0]) + read(True, TEXT_VAR, 0, 0, 15, False))
write("net_reads", "vartype", bytes([8]) + bytes(range(8)) + read(False, EMPTY_VAR, 0, 3, 15, True)
      + read(True, EMPTY_VAR, 0, 6, 15, True) + read(True, EMPTY_VAR, 0, 1, 4, True))

# net_datagrams: datagram length, datagram, then reads of two bytes as for net_reads.
write("net_datagrams", "text-maxlen3", bytes([5]) + b"hello" + read(True, TEXT_VAR, 3, 0, 0, False)
      + read(True, TEXT_VAR, 0, 0, 15, False))
write("net_datagrams", "peek-then-take", bytes([5]) + b"hello" +
      read(False, TEXT_VAR, 0, 0, 15, False) + read(True, TEXT_VAR, 0, 0, 15, False))
write("net_datagrams", "maxlen0", bytes([3]) + b"abc" + read(True, TEXT_VAR, 0, 0, 0, False))
write("net_datagrams", "int32", bytes([4]) + b"\xff\xff\xff\xff" + read(True, INT32_VAR, 0, 0, 15, False))
write("net_datagrams", "int32-long", bytes([6]) + b"\x01\x00\x00\x00xy" +
      read(False, INT32_VAR, 0, 0, 15, False) + read(True, INT32_VAR, 0, 0, 15, False))
write("net_datagrams", "array", bytes([2]) + b"ab" + read(True, EMPTY_VAR, 0, 0, 15, False))

# server_reader: byte 0 = piece size << 1 | in game, then the stream.
CLIENT = [b"\x01\x00\x01\x04", b"\x02", b"\x03,ann,secret1\x00", b"\x04,ann,secret1,\x00",
          b"\x05,My game,3,\x00", b"\x05,a,b,c,4,\x00", b"\x06", b"\x07", b"\x08", b"\x09",
          b"\xff\xff\xff\xff", b"\xfe\xff\xff\xff", b"J000001"]
write("server_reader", "conversation", bytes([0]) + b"".join(CLIENT))
write("server_reader", "conversation-pieces3", bytes([3 << 1]) + b"".join(CLIENT))
for i, m in enumerate(CLIENT):
    write("server_reader", "message%02d" % i, bytes([0]) + m)
write("server_reader", "in-game", bytes([1]) + b"\x06\x0b\x0d\x0e\xff\x0b\x0d\x0e\x06")
write("server_reader", "in-game-closed", bytes([1]) + b"\x08")
write("server_reader", "invalid", bytes([0]) + b"\x06Jx\x06")

# server_rooms: phase, then records of player, length, bytes.


def rec(who, data):
    return bytes([who, len(data)]) + data


write("server_rooms", "menu-create", bytes([0]) + rec(0, b"\x05,My game,2,\x00") +
      rec(1, b"\x06") + rec(1, b"J000001") + rec(0, b"\x07") + rec(1, b"\x07") +
      rec(0, b"\x09"))
write("server_rooms", "lobby-join", bytes([1]) + rec(0, b"\x05,g,4,\x00") + rec(1, b"J000001") +
      rec(2, b"J000009") + rec(3, b"\xff\xff\xff\xff"))
write("server_rooms", "room-ready", bytes([2]) + rec(0, b"\x07") + rec(1, b"\x07") +
      rec(2, b"\x07") + rec(0, b"\x09") + rec(1, b"\x08"))
write("server_rooms", "creator-leaves", bytes([3]) + rec(0, b"\xfe\xff\xff\xff"))
write("server_rooms", "relay", bytes([4]) + rec(0, b"\x05\x0b\x0d\x0e") +
      rec(1, b"\x06\x0b\x0d\x0e") + rec(2, b"\x07\xff\x0d\x0e") + rec(1, b"\x08") +
      rec(0, b"\x05\x0b\x0d\x0e") + rec(2, b"\x07\x0b\x0d\x0e"))
write("server_rooms", "relay-drop", bytes([4]) + rec(0, b"\x05\x0b\x0d\x0e") +
      rec(0xF1, b"\x06") + rec(2, b"\x07\x0b\x0d\x0e"))
write("server_rooms", "two-rooms", bytes([5]) + rec(1, b"\xfe\xff\xff\xff") + rec(1, b"\x06") +
      rec(1, b"J000002"))

# http_request: what a scraper, a browser and a prober send.
write("http_request", "metrics", b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9100\r\n"
      b"User-Agent: Prometheus/2.42.0\r\nAccept: text/plain;version=0.0.4\r\n\r\n")
write("http_request", "browser", b"GET /?x=1 HTTP/1.1\r\nHost: a\r\nAccept: text/html\r\n"
      b"Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n\r\n")
write("http_request", "head-lf", b"HEAD /healthz HTTP/1.0\n\n")
write("http_request", "post-body", b"POST / HTTP/1.1\r\nContent-Length: 4\r\n\r\nbody")
write("http_request", "tls-hello", b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03")
write("http_request", "partial", b"GET /metr")
