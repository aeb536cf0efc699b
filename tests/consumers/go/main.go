// A Go program that uses the hushmask package from outside its tree, with
// libhushset found through pkg-config in an installed prefix.  Masks one
// text whole and through a writer cut at every point.
package main

import (
	"bytes"
	"fmt"
	"os"

	"hushmask"
)

func main() {
	set, err := hushmask.NewSet([][]byte{[]byte("postgres://app:Pa55w0rd@db.internal/app"), []byte("Pa55w0rd")},
		hushmask.Options{})
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	defer set.Close()
	text := []byte("url=postgres://app:Pa55w0rd@db.replica/app")
	want := "url=postgres://app:***@db.replica/app"
	failures := 0
	if got := string(set.Mask(text)); got != want {
		fmt.Fprintf(os.Stderr, "whole text: %q\n", got)
		failures++
	}
	for cut := 0; cut <= len(text); cut++ {
		var out bytes.Buffer
		w := set.NewWriter(&out)
		w.Write(text[:cut])
		w.Write(text[cut:])
		if err := w.Close(); err != nil || out.String() != want {
			fmt.Fprintf(os.Stderr, "cut at %d: %q, %v\n", cut, out.String(), err)
			failures++
		}
	}
	if failures != 0 {
		os.Exit(1)
	}
	fmt.Println("go consumer: ok")
}
