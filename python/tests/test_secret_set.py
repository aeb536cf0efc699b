"""Tests of SecretSet, the ctypes binding of libhushset, run by CTest against
the library just built (HUSHSET_LIBRARY points at it)."""

import io
import random
import threading
import unittest

import hushmask

# The secrets alone, no minimum length: the forms are exactly the secrets.
EXACT = {"forms": 0, "min_length": 1}

# Nested and overlapping secrets, a secret inside a broken copy of a longer
# one, prefixes that never complete, binary bytes.
SCENARIOS = [
    ([b"postgres://app:Pa55w0rd@db.internal/app", b"Pa55w0rd"],
     b"url=postgres://app:Pa55w0rd@db.replica/app ok"),
    ([b"abcab", b"bca", b"cabx", b"b"], b"xxabcabcabxabcaby abca cabx bbbb"),
    ([b"password", b"pass"], b"passwor passw password passpassword"),
    ([b"\0\1\0", b"\xff\xff"], b"\0\1\0\1\0\xff\xff\xff\0\0\1"),
]


class SecretSetTest(unittest.TestCase):
    def test_examples(self):
        cases = [
            # name, secrets, options, text, expected
            ("password inside a broken copy of the URL",
             [b"postgres://app:Pa55w0rd@db.internal/app", b"Pa55w0rd"], EXACT,
             b"postgres://app:Pa55w0rd@db.replica/app", b"postgres://app:***@db.replica/app"),
            ("nested secret joins its run", [b"ABCDEFGHXX", b"DEFGH", b"HIJK"], EXACT,
             b"ABCDEFGHIJK", b"ABC***"),
            ("touching occurrences stay separate runs", [b"ab", b"cd"], dict(EXACT, max_stars=1),
             b"abcd", b"**"),
            ("max_stars 0 removes runs", [b"hunter2"], dict(EXACT, max_stars=0), b"pw=hunter2;",
             b"pw=;"),
            ("defaults: three stars", ["hunter2"], {}, b"pw=hunter2;", b"pw=***;"),
            ("str text and secrets are UTF-8", ["p\u00e4ss"], {}, "a p\u00e4ss", b"a ***"),
            ("any buffer", [bytearray(b"key1")], {}, memoryview(b"a key1"), b"a ***"),
            ("an empty collection", [], {}, b"plain", b"plain"),
        ]
        for name, secrets, options, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(hushmask.SecretSet(secrets, **options).mask(text), expected)

    def test_short_secrets_are_left_out_with_a_warning_that_only_gives_their_length(self):
        with self.assertWarns(UserWarning) as caught:
            secrets = hushmask.SecretSet([b"abc", b"abcd"], forms=0)
        self.assertIn("3 bytes", str(caught.warning))
        self.assertNotIn("abc", str(caught.warning))
        self.assertEqual(secrets.mask(b"abc abcd"), b"abc ***")

    def test_rejects_bad_arguments(self):
        for lone in ("hunter2", b"hunter2", bytearray(b"hunter2"), 7):
            with self.subTest(lone=lone), self.assertRaises(TypeError):
                hushmask.SecretSet(lone)
        with self.assertRaises(TypeError):
            hushmask.SecretSet([b"ok", 7])
        for name, value, error in (("max_stars", 1.5, TypeError), ("max_stars", -1, ValueError),
                                   ("max_stars", True, TypeError), ("min_length", "4", TypeError),
                                   ("forms", 1 << 20, ValueError)):
            with self.subTest(name=name, value=value), self.assertRaises(error):
                hushmask.SecretSet([b"secret"], **{name: value})
        secrets = hushmask.SecretSet([b"secret"])
        with secrets.stream(io.BytesIO()) as stream:
            for text in (7, None, [b"secret"]):
                with self.subTest(text=text):
                    with self.assertRaises(TypeError):
                        secrets.mask(text)
                    with self.assertRaises(TypeError):
                        stream.write(text)
                    with self.assertRaises(TypeError):
                        secrets.add(text)

    def test_the_library_takes_every_form_constant(self):
        for bit in (hushmask.FORM_LINES, hushmask.FORM_BASE64, hushmask.FORM_BASE64URL,
                    hushmask.FORM_URL, hushmask.FORM_JSON, hushmask.FORM_XML, hushmask.FORM_SHELL,
                    hushmask.FORMS_ALL, hushmask.FORMS_DEFAULT):
            self.assertEqual(hushmask.SecretSet([b"secret"], forms=bit).mask(b"secret"), b"***")


class SecretStreamTest(unittest.TestCase):
    def test_every_cut_gives_the_whole_text_result(self):
        for secrets, text in SCENARIOS:
            for max_stars in (0, 1, 3):
                secret_set = hushmask.SecretSet(secrets, max_stars=max_stars, **EXACT)
                whole = secret_set.mask(text)
                stream = secret_set.stream()  # reused: finish() starts a new text
                for i in range(len(text) + 1):
                    for j in range(i, len(text) + 1):
                        got = (stream.mask(text[:i]) + stream.mask(text[i:j]) + stream.mask(text[j:])
                               + stream.finish())
                        if got != whole:
                            self.fail("%r, max_stars %d, cuts %d, %d: %r != %r"
                                      % (text, max_stars, i, j, got, whole))

    def test_writes_to_its_file_and_close_writes_the_tail(self):
        secret_set = hushmask.SecretSet([b"hunter2"])
        sink = io.BytesIO()
        with secret_set.stream(sink) as out:
            self.assertEqual(out.write(b"pw=hunt"), 7)
            self.assertEqual(sink.getvalue(), b"pw=", "'hunt' may still become the secret")
            print("er2", "h\u00e9", file=out)  # str pieces, as print writes them
        self.assertEqual(sink.getvalue(), "pw=*** h\u00e9\n".encode())
        self.assertFalse(sink.closed, "the file belongs to the caller")
        with self.assertRaises(ValueError):
            out.write(b"more")
        with secret_set.stream() as no_file, self.assertRaises(ValueError):
            no_file.write(b"x")

    def test_streams_on_threads_each_equal_their_text_masked_whole(self):
        secrets = [b"abcab", b"bca", b"cabx", b"token-%d" % 7]
        secret_set = hushmask.SecretSet(secrets, **EXACT)
        texts = []
        rng = random.Random(11)
        for _ in range(6):
            texts.append(bytes(rng.choice(b"abcx token-7") for _ in range(4000)))
        results = [None] * len(texts)

        def run(index):
            sink = io.BytesIO()
            pieces = random.Random(index)
            text = texts[index]
            with secret_set.stream(sink) as out:
                begin = 0
                while begin < len(text):
                    end = begin + pieces.randrange(0, 40)
                    out.write(text[begin:end])
                    begin = end
            results[index] = sink.getvalue()

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(texts))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, [secret_set.mask(text) for text in texts])

    def test_a_secret_added_mid_stream_masks_what_follows_and_keeps_the_held_bytes(self):
        secret_set = hushmask.SecretSet([b"password"], **EXACT)
        stream = secret_set.stream()
        out = stream.mask(b"token1 passw")
        self.assertEqual(out, b"token1 ")
        secret_set.add(b"token2")
        out += stream.mask(b"ord token2 token1") + stream.finish()
        self.assertEqual(out, b"token1 *** *** token1")
        self.assertEqual(secret_set.mask(b"token2"), b"***")

    def test_closing_the_set_closes_its_streams(self):
        secret_set = hushmask.SecretSet([b"secret"])
        sinks = [io.BytesIO(), io.BytesIO()]
        streams = [secret_set.stream(sink) for sink in sinks]
        for stream in streams:
            stream.write(b"a secr")
        secret_set.close()
        self.assertEqual([sink.getvalue() for sink in sinks], [b"a secr", b"a secr"])
        self.assertTrue(all(stream.closed for stream in streams))
        with self.assertRaises(ValueError):
            secret_set.mask(b"x")
        with self.assertRaises(ValueError):
            secret_set.stream()


class FailingOnce:
    """The real library, except that the named call runs out of memory once."""

    def __init__(self, real, name):
        self._real = real
        self._name = name

    def __getattr__(self, name):
        function = getattr(self._real, name)
        if name != self._name:
            return function

        def fail_once(*args):
            self._name = None
            return -1
        return fail_once


class OutOfMemoryTest(unittest.TestCase):
    def test_a_failed_call_raises_memory_error_and_the_retry_gives_the_unfailed_result(self):
        text = b"one secret, two secrets"
        for call in ("hushset_mask", "hushset_write", "hushset_add", "hushset_build"):
            with self.subTest(call):
                secret_set = hushmask.SecretSet([b"secret"])
                expected = secret_set.mask(text)
                stream = secret_set.stream()
                head = stream.mask(text[:5])
                real = secret_set._lib
                secret_set._lib = FailingOnce(real, call)
                with self.assertRaises(MemoryError):
                    if call == "hushset_mask":
                        secret_set.mask(text)
                    elif call == "hushset_write":
                        stream.mask(text[5:])
                    else:
                        secret_set.add(b"two s")
                secret_set._lib = real
                self.assertEqual(secret_set.mask(text), expected)
                streamed = head + stream.mask(text[5:]) + stream.finish()
                self.assertEqual(streamed, expected)
                if call in ("hushset_add", "hushset_build"):
                    secret_set.add(b"two s")  # adding again retries
                    self.assertEqual(secret_set.mask(text), b"one ***, ***s")


if __name__ == "__main__":
    unittest.main()
