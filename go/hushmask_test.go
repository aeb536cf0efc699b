package hushmask_test

import (
	"bytes"
	"errors"
	"fmt"
	"io"
	"math/rand"
	"runtime"
	"sync"
	"testing"

	"hushmask"
)

// exact masks the secrets alone, with no minimum length: the forms are
// exactly the secrets.
func exact(maxStars int) hushmask.Options {
	return hushmask.Options{Forms: hushmask.FormsNone, MinLength: -1, MaxStars: maxStars}
}

func newSet(t testing.TB, secrets []string, opts hushmask.Options) *hushmask.Set {
	t.Helper()
	raw := make([][]byte, len(secrets))
	for i, secret := range secrets {
		raw[i] = []byte(secret)
	}
	set, err := hushmask.NewSet(raw, opts)
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { set.Close() })
	return set
}

// Nested and overlapping secrets, a secret inside a broken copy of a longer
// one, prefixes that never complete, binary bytes.
var scenarios = []struct {
	secrets []string
	text    string
}{
	{[]string{"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"}, "url=postgres://app:Pa55w0rd@db.replica/app ok"},
	{[]string{"abcab", "bca", "cabx", "b"}, "xxabcabcabxabcaby abca cabx bbbb"},
	{[]string{"password", "pass"}, "passwor passw password passpassword"},
	{[]string{"\x00\x01\x00", "\xff\xff"}, "\x00\x01\x00\x01\x00\xff\xff\xff\x00\x00\x01"},
}

func TestMask(t *testing.T) {
	cases := []struct {
		name     string
		secrets  []string
		opts     hushmask.Options
		text     string
		expected string
	}{
		{"password inside a broken copy of the URL", []string{"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"},
			exact(0), "postgres://app:Pa55w0rd@db.replica/app", "postgres://app:***@db.replica/app"},
		{"nested secret joins its run", []string{"ABCDEFGHXX", "DEFGH", "HIJK"}, exact(0), "ABCDEFGHIJK", "ABC***"},
		{"touching occurrences stay separate runs", []string{"ab", "cd"}, exact(1), "abcd", "**"},
		{"negative MaxStars removes runs", []string{"hunter2"}, exact(-1), "pw=hunter2;", "pw=;"},
		{"zero Options: three stars, four bytes at least", []string{"hunter2", "abc"}, hushmask.Options{},
			"pw=hunter2 abc", "pw=*** abc"},
		{"no secrets", nil, hushmask.Options{}, "plain", "plain"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			if got := string(newSet(t, c.secrets, c.opts).Mask([]byte(c.text))); got != c.expected {
				t.Errorf("got %q, want %q", got, c.expected)
			}
		})
	}
}

// Every cut into three writes, through a fresh writer each time, against
// the whole-text result.
func TestWriterEveryCutEqualsMask(t *testing.T) {
	for _, s := range scenarios {
		for _, maxStars := range []int{-1, 1, 3} {
			set := newSet(t, s.secrets, exact(maxStars))
			text := []byte(s.text)
			whole := set.Mask(text)
			for i := 0; i <= len(text); i++ {
				for j := i; j <= len(text); j++ {
					var out bytes.Buffer
					w := set.NewWriter(&out)
					for _, piece := range [][]byte{text[:i], text[i:j], text[j:]} {
						if n, err := w.Write(piece); n != len(piece) || err != nil {
							t.Fatalf("Write: %d, %v", n, err)
						}
					}
					if err := w.Close(); err != nil {
						t.Fatal(err)
					}
					if !bytes.Equal(out.Bytes(), whole) {
						t.Fatalf("%q, MaxStars %d, cuts %d, %d: %q, want %q", s.text, maxStars, i, j, out.Bytes(), whole)
					}
				}
			}
		}
	}
}

// Writers of one set on many goroutines, with Mask and Add (of secrets that
// never occur) running beside them: each output equals its text masked
// whole.  Run with -race.
func TestConcurrentWritersMaskAndAdd(t *testing.T) {
	set := newSet(t, []string{"abcab", "bca", "cabx", "token-7"}, exact(0))
	rng := rand.New(rand.NewSource(11))
	texts := make([][]byte, 6)
	for i := range texts {
		texts[i] = make([]byte, 4000)
		for k := range texts[i] {
			texts[i][k] = "abcx token-7"[rng.Intn(12)]
		}
	}
	outputs := make([]bytes.Buffer, len(texts))
	var wg sync.WaitGroup
	for i := range texts {
		wg.Add(1)
		go func(i int) {
			defer wg.Done()
			pieces := rand.New(rand.NewSource(int64(i)))
			w := set.NewWriter(&outputs[i])
			for text := texts[i]; len(text) > 0; {
				n := pieces.Intn(40)
				if n > len(text) {
					n = len(text)
				}
				if _, err := w.Write(text[:n]); err != nil {
					t.Error(err)
				}
				text = text[n:]
			}
			if err := w.Close(); err != nil {
				t.Error(err)
			}
		}(i)
	}
	wg.Add(2)
	go func() {
		defer wg.Done()
		for k := 0; k < 20; k++ {
			if err := set.Add([]byte(fmt.Sprintf("never-in-the-text-%d", k))); err != nil {
				t.Error(err)
			}
		}
	}()
	go func() {
		defer wg.Done()
		for k := 0; k < 20; k++ {
			set.Mask(texts[k%len(texts)])
		}
	}()
	wg.Wait()
	for i, text := range texts {
		if want := set.Mask(text); !bytes.Equal(outputs[i].Bytes(), want) {
			t.Errorf("writer %d differs from Mask", i)
		}
	}
}

func TestSecretAddedMidStream(t *testing.T) {
	set := newSet(t, []string{"password"}, exact(0))
	var out bytes.Buffer
	w := set.NewWriter(&out)
	io.WriteString(w, "token1 passw")
	if out.String() != "token1 " {
		t.Fatalf("before Add: %q; \"passw\" should be held back", out.String())
	}
	if err := set.Add([]byte("token2")); err != nil {
		t.Fatal(err)
	}
	io.WriteString(w, "ord token2 token1")
	w.Close()
	if want := "token1 *** *** token1"; out.String() != want {
		t.Errorf("got %q, want %q", out.String(), want)
	}
}

type failingWriter struct{ writes int }

var errDownstream = errors.New("downstream failed")

func (f *failingWriter) Write(p []byte) (int, error) {
	f.writes++
	return 0, errDownstream
}

func TestErrors(t *testing.T) {
	if _, err := hushmask.NewSet(nil, hushmask.Options{Forms: 1 << 20}); err == nil {
		t.Error("unknown form bits accepted")
	}

	set := newSet(t, []string{"hunter2"}, hushmask.Options{})
	down := &failingWriter{}
	w := set.NewWriter(down)
	if _, err := w.Write([]byte("pw=hunter2 ")); err != errDownstream {
		t.Errorf("Write: %v, want the downstream error", err)
	}
	if _, err := w.Write([]byte("more")); err != errDownstream || down.writes != 1 {
		t.Errorf("the error is not kept: %v after %d writes", err, down.writes)
	}
	if err := w.Close(); err != errDownstream {
		t.Errorf("Close: %v", err)
	}

	// Closing the set leaves its open writers working until they close.
	var out bytes.Buffer
	open := set.NewWriter(&out)
	set.Close()
	io.WriteString(open, "pw=hunter2")
	if err := open.Close(); err != nil || out.String() != "pw=***" {
		t.Errorf("writer after Set.Close: %q, %v", out.String(), err)
	}
	if _, err := open.Write([]byte("x")); err != hushmask.ErrClosed {
		t.Errorf("Write after Close: %v", err)
	}
	if _, err := set.NewWriter(&out).Write([]byte("x")); err != hushmask.ErrClosed {
		t.Errorf("NewWriter after Set.Close: %v", err)
	}
	if err := set.Add([]byte("x")); err != hushmask.ErrClosed {
		t.Errorf("Add after Close: %v", err)
	}
	if _, err := set.AppendMask(nil, []byte("x")); err != hushmask.ErrClosed {
		t.Errorf("AppendMask after Close: %v", err)
	}
	defer func() {
		if recover() != hushmask.ErrClosed {
			t.Error("Mask after Close did not panic with ErrClosed")
		}
	}()
	set.Mask([]byte("x"))
}

// Sets and writers dropped without Close are released by their finalizers,
// writers first.
func TestFinalizersRelease(t *testing.T) {
	for i := 0; i < 200; i++ {
		set, err := hushmask.NewSet([][]byte{[]byte("hunter2")}, hushmask.Options{})
		if err != nil {
			t.Fatal(err)
		}
		io.WriteString(set.NewWriter(io.Discard), "pw=hunt")
	}
	for i := 0; i < 4; i++ {
		runtime.GC()
	}
}

func TestAppendMaskReusesDst(t *testing.T) {
	set := newSet(t, []string{"hunter2"}, hushmask.Options{})
	dst := make([]byte, 0, 64)
	text := []byte("pw=hunter2")
	allocs := testing.AllocsPerRun(100, func() {
		var err error
		if dst, err = set.AppendMask(dst[:0], text); err != nil {
			t.Fatal(err)
		}
	})
	if allocs != 0 || string(dst) != "pw=***" {
		t.Errorf("%v allocations, %q", allocs, dst)
	}
}
