"""The password attribute of the configuration file, computed apart from the
tool: scrypt from hashlib, AES-SIV from the cryptography package, and the
same SIV built again from its definition (S2V with AES-CMAC, then AES-CTR)
as a check of the package's.

    cipher_vector.py PASSPHRASE SRCLOCATION ELEMENT USER PASSWORD

prints the attribute's hex text: the version byte 01, the tag and the
ciphertext. Arguments are UTF-8.
"""
import hashlib
import sys

from cryptography.hazmat.primitives import cmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESSIV


def double(block):
    value = int.from_bytes(block, "big") << 1
    if value >> 128:
        value = (value & ((1 << 128) - 1)) ^ 0x87
    return value.to_bytes(16, "big")


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def mac(key, data):
    c = cmac.CMAC(algorithms.AES(key))
    c.update(data)
    return c.finalize()


def siv_by_definition(key, associated, plaintext):
    mac_key, ctr_key = key[:32], key[32:]
    d = mac(mac_key, bytes(16))
    d = xor(double(d), mac(mac_key, associated))
    if len(plaintext) >= 16:
        t = plaintext[:-16] + xor(plaintext[-16:], d)
    else:
        padded = plaintext + b"\x80" + bytes(15 - len(plaintext))
        t = xor(double(d), padded)
    tag = mac(mac_key, t)
    counter = bytearray(tag)
    counter[8] &= 0x7F
    counter[12] &= 0x7F
    ctr = Cipher(algorithms.AES(ctr_key), modes.CTR(bytes(counter))).encryptor()
    return tag + ctr.update(plaintext) + ctr.finalize()


def main():
    passphrase, location, element, user, password = (a.encode("utf-8") for a in sys.argv[1:6])
    salt = hashlib.sha256(b"quillet-v1:" + location).digest()[:16]
    key = hashlib.scrypt(passphrase, salt=salt, n=2**15, r=8, p=1, dklen=64, maxmem=64 * 1024 * 1024)
    associated = element + b"\x00" + user
    sealed = AESSIV(key).encrypt(password, [associated])
    if sealed != siv_by_definition(key, associated, password):
        sys.exit("the two AES-SIV computations differ")
    print((b"\x01" + sealed).hex().upper())


if __name__ == "__main__":
    main()
