package hushmask_test

import (
	"bytes"
	"fmt"
	"os"
	"os/exec"

	"hushmask"
)

func ExampleSet_Mask() {
	set, err := hushmask.NewSet([][]byte{[]byte("Pa55w0rd-xyz")}, hushmask.Options{})
	if err != nil {
		panic(err)
	}
	defer set.Close()
	fmt.Printf("%s\n", set.Mask([]byte("postgres://app:Pa55w0rd-xyz@db.replica:5432/app")))
	// Output: postgres://app:***@db.replica:5432/app
}

// A command's stdout and stderr, each through its own writer over one set.
func ExampleSet_NewWriter() {
	set, err := hushmask.NewSet([][]byte{[]byte("hunter2")}, hushmask.Options{})
	if err != nil {
		panic(err)
	}
	defer set.Close()

	var stderr bytes.Buffer
	stdoutWriter, stderrWriter := set.NewWriter(os.Stdout), set.NewWriter(&stderr)
	cmd := exec.Command("sh", "-c", `printf 'login with hunt'; printf 'er2\n'; echo "warning: hunter2 expires" >&2`)
	cmd.Stdout, cmd.Stderr = stdoutWriter, stderrWriter
	runErr := cmd.Run()
	// Closing writes the held-back tails; check it as well as Run.
	if err := stdoutWriter.Close(); err != nil {
		panic(err)
	}
	if err := stderrWriter.Close(); err != nil {
		panic(err)
	}
	if runErr != nil {
		panic(runErr)
	}
	fmt.Print(stderr.String())
	// Output:
	// login with ***
	// warning: *** expires
}
